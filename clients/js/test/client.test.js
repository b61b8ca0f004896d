// The client against the real program: each helper's requests and what the service did with
// them (saved tables read back, PDFs printed, the stand-in engines' journal), the errors a
// page meets, and the argument checks that keep the service from cutting a text.
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  CLIENT_VERSION,
  TallyReport,
  TallyReportError,
  compareVersions,
  formatArgument,
  formatArguments,
} from "../tallyreport.js";
import { readPacket } from "./packet.js";
import { ProgramUnderTest, freePort, repositoryRoot } from "./program.js";

const clientDirectory = path.resolve(repositoryRoot, "clients/js");

// A fetch that records what the client sent.
function recordingFetch() {
  const sent = [];
  const fetchFunction = (url, init) => {
    sent.push({ url: String(url), init });
    return fetch(url, init);
  };
  return { sent, fetch: fetchFunction };
}

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail("expected a rejection");
}

describe("version", () => {
  test("the package, the module and the program's CMake version agree", () => {
    const cmake = fs.readFileSync(path.join(repositoryRoot, "CMakeLists.txt"), "utf8");
    const programVersion = /project\(TallyReportSrv VERSION ([\d.]+)/.exec(cmake)[1];
    const pkg = JSON.parse(fs.readFileSync(path.join(clientDirectory, "package.json"), "utf8"));
    const [major, minor, patch, tweak = "0"] = programVersion.split(".");
    assert.equal(tweak, "0", "npm versions have three parts: a fourth part of the program's version would be lost");
    assert.equal(pkg.version, `${major}.${minor}.${patch}`);
    assert.equal(CLIENT_VERSION, pkg.version);
  });

  test("the type declarations declare every export of the module", async () => {
    const declarations = fs.readFileSync(path.join(clientDirectory, "tallyreport.d.ts"), "utf8");
    const module = await import("../tallyreport.js");
    for (const name of Object.keys(module)) {
      if (name === "default") continue;
      assert.match(declarations, new RegExp(`export declare (const|class|function) ${name}\\b`), name);
    }
  });

  test("versions compare number by number", () => {
    for (const [a, b, expected] of [
      ["1.8.8.1009", "1.8.8.1009", 0],
      ["1.8.7.2000", "1.8.8.1009", -1],
      ["1.9.0.0", "1.8.8.1009", 1],
      ["2.0", "1.8.8.1009", 1],
      ["1.8.8.999", "1.8.8.1009", -1],
    ])
      assert.equal(compareVersions(a, b), expected, `${a} vs ${b}`);
  });
});

describe("arguments", () => {
  test("values are written as the drivers read them", () => {
    for (const [value, text] of [
      [0, "0"],
      [-12, "-12"],
      [2.5, "2.5"],
      [1e-7, "0.0000001"],
      [true, "1"],
      [false, "0"],
      [12345678901234567890n, "12345678901234567890"],
      ["a b", "a b"],
    ])
      assert.equal(formatArgument(value), text, String(value));
    for (const value of [NaN, Infinity, 2 ** 60, undefined, null, {}])
      assert.throws(() => formatArgument(value), { name: "TallyReportError", kind: "argument" }, String(value));
  });

  // [type, method, args, the argument text, or the argument an error names]
  const cases = [
    ["PosDriver", "PosScreenOut", [1, "a,b"], { refused: "argument 2 of PosScreenOut" }],
    ["PosDriver", "PosScreenOut", [2, "找零 5.00"], "2,找零 5.00"],
    ["Barcode", "SetRowStr", [1, "a,b"], "1,a,b"],
    ["Barcode", "SetStyleName", ["40x30, wide"], "40x30, wide"],
    ["Barcode", "SaveDataTable", ["a,b.cds"], "a,b.cds"],
    ["BillPrint", "SetBillRowStr", [1, 0, 0, "Tea, green"], { refused: "argument 4 of SetBillRowStr" }],
    ["BillPrint", "SetBillRowStr", [1, 0, 0, "x".repeat(100)], `1,0,0,${"x".repeat(100)}`],
    ["BillPrint", "SetBillRowStr", [1, 0, 0, "茶".repeat(34)], { refused: "argument 4 of SetBillRowStr" }],
    ["ReportV10", "AddCell", ["x".repeat(255), ...Array(14).fill(0)], `${"x".repeat(255)},${Array(14).fill(0).join(",")}`],
    ["ReportV10", "AddCell", ["x".repeat(256), ...Array(14).fill(0)], { refused: "argument 1 of AddCell" }],
    ["", "CreateReport", ["品".repeat(86), 0], { refused: "argument 1 of CreateReport" }],
    ["Barcode", "AddDataColumn", ["n".repeat(31), ""], `${"n".repeat(31)},`],
    ["Barcode", "AddDataColumn", ["n".repeat(32), ""], { refused: "argument 1 of AddDataColumn" }],
    ["Express", "Set_DataFields", ["a,b"], { refused: "argument 1 of Set_DataFields" }],
    ["ReportV11", "AppendReportStyles", ["s1,s2"], { refused: "argument 1 of AppendReportStyles" }],
    ["PosDriver", "PosScreenOut", [1, " padded"], { refused: "argument 2 of PosScreenOut" }],
    ["Barcode", "SetStyleName", ["tail\t"], { refused: "argument 1 of SetStyleName" }],
    ["Barcode", "SetStyleName", ["a\0b"], { refused: "argument 1 of SetStyleName" }],
    ["ReportV11", "Unknown", ["a,b", 1], { refused: "argument 1 of Unknown" }],
  ];
  for (const [type, method, args, expected] of cases) {
    test(`${type || "(no type)"} ${method} ${JSON.stringify(args).slice(0, 40)}`, () => {
      if (typeof expected === "string") assert.equal(formatArguments(type, method, args), expected);
      else assert.throws(() => formatArguments(type, method, args), { kind: "argument", argument: expected.refused });
    });
  }
});

describe("against the program", () => {
  let program;
  let client;
  before(async () => {
    program = await ProgramUnderTest.start({ control: "Printers=Printer A|打印机 B\n", reportStandIns: true });
    client = new TallyReport({ port: program.port });
  });
  after(async () => {
    const exit = await program.stop();
    assert.equal(exit.code, 0, program.errors());
  });

  test("call, get, set and body answer the service's texts", async () => {
    assert.equal(await client.call("Barcode", "AddDataTable"), "1");
    assert.equal(await client.call("ReportV10", "CreateReport", "Sales", 0), "0");
    assert.equal(await client.call("Express", "GetPrinterNames"), "Printer A\r\n打印机 B");
    assert.equal(await client.call("Express", "SetPrinter", "打印机 B"), "-1");
    assert.equal(await client.call("Express", "GetCurPrinter", "x"), "打印机 B");
    assert.equal(await client.body("ReportV11", "LoadDataFromQuill3", "no,name\n1,Tea\n"), "2");
    assert.equal(await client.set("ReportV11", "QuickPrint", true), "");
    assert.equal(await client.get("Barcode", "IsPrinting"), "0");
    const journal = program.journal();
    assert.ok(journal.some((c) => c.call === "put_QuickPrint" && c.args[0] === -1), JSON.stringify(journal.slice(-3)));
  });

  test("running() tells the service answers, version() lists the engines", async () => {
    assert.deepEqual(await client.running(), { running: true, printing: false, permission: null });
    const versions = await client.version();
    assert.equal(versions.client, CLIENT_VERSION);
    for (const [type, version] of Object.entries(versions.engines)) assert.match(version, /^\d+\.\d+\.\d+\.\d+$/, type);
  });

  test("a 500 carries the service's message", async () => {
    const error = await rejection(client.call("Barcode", "AddDataColumn", "Name"));
    assert.ok(error instanceof TallyReportError);
    assert.equal(error.kind, "server");
    assert.equal(error.status, 500);
    assert.equal(error.message, "List index out of bounds (1)");
  });

  test("a refused argument is never sent", async () => {
    const recorder = recordingFetch();
    const recording = new TallyReport({ port: program.port, fetch: recorder.fetch });
    const error = await rejection(recording.call("PosDriver", "PosScreenOut", 1, "Tea, 2 cups"));
    assert.equal(error.kind, "argument");
    assert.match(error.message, /argument 2 of PosScreenOut holds a comma/);
    const labels = await rejection(recording.printLabels([["a,b"]], null, { columns: ["Name,x"] }));
    assert.equal(labels.kind, "argument");
    assert.equal(recorder.sent.length, 0);
  });

  test("non-ASCII texts, long texts and commas in a staged cell arrive whole", async () => {
    const recorder = recordingFetch();
    const recording = new TallyReport({ port: program.port, fetch: recorder.fetch });
    const long = "长".repeat(2700) + "end"; // 8,103 bytes: over the URL's share, so in a form body
    const rows = [
      ["绿茶 😀", "a,b,c", long],
      ["x", "", "y"],
    ];
    assert.equal(await recording.stageTable("Barcode", "texts.cds", ["Name", "Note", "Long"], rows), "texts.cds");
    const packet = readPacket(fs.readFileSync(program.dataFile("texts.cds")));
    assert.deepEqual(packet.fields, ["Name", "Note", "Long"]);
    assert.deepEqual(packet.rows, [
      ["绿茶 😀", "a,b,c", long],
      ["x", null, "y"],
    ]);
    const posted = recorder.sent.filter((r) => r.init.method === "POST");
    assert.equal(posted.length, 1);
    assert.equal(posted[0].init.headers["Content-Type"], "application/x-www-form-urlencoded");
    assert.ok(!posted[0].url.includes("?"));
  });

  test("stageTable stages 10,000 cells in order, read back from the saved packet", async () => {
    const columns = Array.from({ length: 10 }, (_, c) => `Col${c}`);
    const rows = Array.from({ length: 1000 }, (_, r) => columns.map((_, c) => (c % 3 === 0 ? `行${r}-${c}` : `${r * 10 + c}`)));
    await client.stageTable("Barcode", "big.cds", columns, rows);
    const packet = readPacket(fs.readFileSync(program.dataFile("big.cds")));
    assert.deepEqual(packet.fields, columns);
    assert.equal(packet.rows.length, rows.length);
    assert.deepEqual(packet.rows, rows);
  });

  test("stageTable refuses columns the service would rename or cut", async () => {
    for (const [columns, rows, pattern] of [
      [["Price", "price"], [["1", "2"]], /two columns named "price"/],
      [["N".repeat(32)], [["1"]], /is 32 bytes long/],
      [[""], [["1"]], /is empty/],
      [[{ name: "Short", width: 300 }], [["x".repeat(301)]], /301 bytes long; the service keeps only 300/],
      [["Long"], [["x".repeat(8193)]], /8193 bytes long; a staged text column holds at most 8192/],
    ]) {
      const error = await rejection(client.stageTable("Barcode", "refused.cds", columns, rows));
      assert.equal(error.kind, "argument");
      assert.match(error.message, pattern);
    }
    assert.equal(fs.existsSync(program.dataFile("refused.cds")), false);
  });

  test("two stagings of one type at once do not mix their rows", async () => {
    const make = (tag) => Array.from({ length: 200 }, (_, r) => [`${tag}${r}`, tag]);
    const [a, b] = [make("a"), make("b")];
    await Promise.all([client.stageTable("Barcode", "mix-a.cds", ["N", "T"], a), client.stageTable("Barcode", "mix-b.cds", ["N", "T"], b)]);
    assert.deepEqual(readPacket(fs.readFileSync(program.dataFile("mix-a.cds"))).rows, a);
    assert.deepEqual(readPacket(fs.readFileSync(program.dataFile("mix-b.cds"))).rows, b);
  });

  test("printLabels prints a PDF; an engine that does not print is an error", async () => {
    const before = program.printouts().length;
    assert.deepEqual(await client.printLabels([{ Code: "6901234567892", Name: "绿茶" }]), { file: "labels.cds" });
    assert.equal(program.printouts().length, before + 1);
    assert.deepEqual(readPacket(fs.readFileSync(program.dataFile("labels.cds"))).rows, [["6901234567892", "绿茶"]]);
    // The label engine refuses more than 10,000 copies and answers 0.
    const error = await rejection(client.printLabels([{ Code: "1" }], null, { copies: 10001 }));
    assert.equal(error.kind, "engine");
    assert.equal(error.answer, "0");
  });

  test("printBill stages the tables, writes the bill files and prints a PDF", async () => {
    const before = program.printouts().length;
    const tables = [
      { name: "head", columns: ["BillNo"], rows: [["NO.001"]] },
      { name: "items", columns: ["Item", "Amount"], rows: [["Tea", "3.50"], ["咖啡", "12.00"]] },
    ];
    assert.deepEqual(await client.printBill(tables, { layout: "Test" }), { tables: 2 });
    assert.equal(program.printouts().length, before + 1);
    assert.deepEqual(readPacket(fs.readFileSync(program.dataFile("billdetail.cds"))).rows, tables[1].rows);
    assert.deepEqual(readPacket(fs.readFileSync(program.dataFile("billhead.cds"))).rows, [["NO.001"]]);
    for (const bad of [[tables[0]], [...tables, ...tables, tables[1]]]) {
      assert.equal((await rejection(client.printBill(bad))).kind, "argument");
    }
  });

  test("reportV10 builds, loads, prints and waits for the dialog", async () => {
    const until = path.join(program.root, "v10-dialog-closed");
    program.setControl(`Print.until_file=${until}\n`);
    let settled = false;
    const done = client
      .reportV10({
        template: "Sales",
        option: 1,
        lines: [{ height: 8, cells: [["品名", 60, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0]] }],
        data: { tables: { 主表: [{ 单号: "NO.1" }] } },
        properties: { AllowPrint: true },
      })
      .finally(() => (settled = true));
    while (!program.journal().some((c) => c.engine === "QPrint" && c.call === "Print")) await new Promise((r) => setTimeout(r, 50));
    assert.equal(settled, false, "the helper waits while the dialog is open");
    assert.equal(await client.get("ReportV10", "IsPrinting"), "1");
    fs.writeFileSync(until, "");
    assert.deepEqual(await done, { action: "Print" });
    program.setControl("");
    const calls = program.journal().filter((c) => c.engine === "QPrint").map((c) => c.call);
    for (const call of ["LoadFromFile", "SetHeight", "SetText", "EndLine", "CloseTemplate", "LoadData", "SetAllowPrint", "Print"])
      assert.ok(calls.includes(call), `${call} in ${calls.join(" ")}`);
  });

  test("waitForDialog stops when its signal is aborted", async () => {
    const until = path.join(program.root, "v11-dialog-closed");
    program.setControl(`Print.until_file=${until}\n`);
    await client.call("ReportV11", "Print");
    const controller = new AbortController();
    const waiting = client.waitForDialog("ReportV11", { signal: controller.signal });
    controller.abort();
    assert.equal((await rejection(waiting)).kind, "aborted");
    fs.writeFileSync(until, "");
    await client.waitForDialog("ReportV11");
    program.setControl("");
  });

  test("reportV11 and expressReport send their sequences", async () => {
    const { run } = await client.reportV11({
      data: "no,name\n1,Tea\n",
      template: { name: "Sales" },
      build: [["AddTemplatePage"], ["AddTemplateTable", 0], ["AddTemplateTableRow", 0, 0], ["AddTemplateTableCell", 0, 0, 0, "品名", 80, 0]],
      properties: { QuickPrint: 1 },
    });
    assert.notEqual(run, "0");
    await client.expressReport({ template: "Sale", data: [{ 名称: "绿茶" }], printer: "Printer A" });
    const calls = program.journal().map((c) => `${c.engine}.${c.call}`);
    for (const call of ["QuillHost.CreateTemplate", "QuillHost.AddTemplateTableCell", "QuillHost.SaveTemplate", "QuillHost.Print", "rptengine.SetPrinter", "rptengine.LoadDataFromJson", "rptengine.Print"])
      assert.ok(calls.includes(call), `${call} in ${[...new Set(calls)].join(" ")}`);
    const error = await rejection(client.expressReport({ template: "Sale", printer: "No such printer" }));
    assert.equal(error.kind, "engine");
  });
});

describe("failures", () => {
  test("an absent service is 'not running'", async () => {
    const client = new TallyReport({ port: await freePort() });
    const error = await rejection(client.call("Barcode", "AddDataTable"));
    assert.equal(error.kind, "not-running");
    assert.equal(error.status, 0);
    const state = await client.running();
    assert.equal(state.running, false);
    assert.equal(state.state, "not-running");
  });

  test("something else on the port is not taken for the service", async () => {
    const server = net.createServer((socket) => socket.end("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"));
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const state = await new TallyReport({ port: server.address().port }).running();
    server.close();
    assert.equal(state.running, false);
    assert.equal(state.state, "unexpected");
  });

  test("an engine missing beside the service is named", async () => {
    const program = await ProgramUnderTest.start({ without: ["BarcodeKit.dll"] });
    try {
      const client = new TallyReport({ port: program.port });
      const error = await rejection(client.printLabels([{ Code: "1" }]));
      assert.equal(error.kind, "engine-missing");
      assert.match(error.message, /BarcodeKit\.dll/);
      assert.equal((await client.version()).engines.Barcode, null);
    } finally {
      await program.stop();
    }
  });

  test("the client's own time limit ends a request that hangs", async () => {
    const program = await ProgramUnderTest.start({ control: "LoadData.delay_ms=1500\n", reportStandIns: true });
    try {
      const client = new TallyReport({ port: program.port, timeoutMs: 200 });
      const error = await rejection(client.body("ReportV10", "LoadDataFromQuill3", "{}"));
      assert.equal(error.kind, "timeout");
    } finally {
      await program.stop();
    }
  });

  test("503 'Server busy' is retried with back-off, a bounded number of times", async () => {
    // One MiB for all requests in progress: a slow request holding most of it makes the next
    // one busy until it is done.
    const program = await ProgramUnderTest.start({ environment: { TALLYREPORTSRV_REQUEST_MEMORY_MB: "1" } });
    try {
      const big = "x".repeat(600 * 1024);
      const holder = net.connect(program.port, "127.0.0.1");
      await new Promise((resolve) => holder.once("connect", resolve));
      holder.write(`POST /?type=Express&Method=LoadDataFromJson HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: ${big.length}\r\n\r\n`);
      holder.write(big.slice(0, 1024));
      const answered = new Promise((resolve) => {
        let text = "";
        holder.on("data", (chunk) => (text += chunk));
        holder.on("close", () => resolve(text));
      });

      const statuses = [];
      const client = new TallyReport({
        port: program.port,
        retryDelayMs: 20,
        fetch: async (url, init) => {
          const response = await fetch(url, init);
          statuses.push(response.status);
          // The first busy answer lets the holder finish, so that the retry gets through.
          if (response.status === 503 && statuses.length === 1) holder.write(big.slice(1024));
          return response;
        },
      });
      const answer = await client.body("Express", "LoadDataFromJson", JSON.stringify([{ data: big }]));
      assert.match(answer, /^\d+$/);
      assert.equal(statuses[0], 503);
      assert.equal(statuses.at(-1), 200);
      assert.match(await answered, /^HTTP\/1\.1 200/);

      // A request larger than the whole allowance stays busy: tried 1 + retries times.
      let tries = 0;
      const bounded = new TallyReport({ port: program.port, retries: 2, retryDelayMs: 10, fetch: (u, i) => (tries++, fetch(u, i)) });
      const error = await rejection(bounded.body("Express", "LoadDataFromJson", "y".repeat(2 * 1024 * 1024)));
      assert.equal(error.kind, "busy");
      assert.equal(error.status, 503);
      assert.equal(tries, 3);
    } finally {
      await program.stop();
    }
  });
});
