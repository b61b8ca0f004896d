// The demo page and the client in headless Chromium, served from an origin of their own
// against the real program: the panels print, the log pane shows the answers, tabs take
// turns, and a page on a public origin gets the local network access its user gives it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchChromium, setLoopbackPermission } from "./browser.js";
import { readPacket } from "./packet.js";
import { ProgramUnderTest, repositoryRoot } from "./program.js";
import { serveDirectory } from "./static-server.js";

const clientDirectory = path.join(repositoryRoot, "clients/js");

let program;
let site;

before(async () => {
  program = await ProgramUnderTest.start();
  site = await serveDirectory(clientDirectory);
});
after(async () => {
  await site.close();
  const exit = await program.stop();
  assert.equal(exit.code, 0, program.errors());
});

async function openDemo(browser) {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${site.url}demo/index.html?port=${program.port}`);
  await page.waitForFunction(() => document.querySelector("#status").dataset.state !== "unknown" && document.querySelector("#status").dataset.state !== "checking");
  return page;
}

// Clicks a panel's button and waits for its outcome line in the log pane.
async function runPanel(page, action) {
  const before = await page.locator(`#log li[data-action="${action}"]`).count();
  await page.click(`button[data-action="${action}"]`);
  await page.waitForFunction(
    ([a, n]) => document.querySelectorAll(`#log li[data-action="${a}"]`).length > n,
    [action, before],
    { timeout: 20000 },
  );
  return page.locator(`#log li[data-action="${action}"]`).last().textContent();
}

describe("the demo page, from another origin", () => {
  let browser;
  let page;
  before(async () => {
    browser = await launchChromium();
    page = await openDemo(browser);
  });
  after(() => browser.close());

  test("shows that the service runs and the engines it found", async () => {
    assert.equal(await page.getAttribute("#status", "data-state"), "running");
    await page.waitForFunction(() => document.querySelectorAll("#engines tbody tr").length === 6);
    const engines = await page.$$eval("#engines tbody tr", (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.deepEqual(
      engines.map((r) => r[0]),
      ["ReportV10", "ReportV11", "Express", "Barcode", "BillPrint", "PosDriver"],
    );
    for (const [type, , version] of engines) assert.match(version, /^\d+\.\d+\.\d+\.\d+$/, type);
  });

  // [panel, an answer the log must show, PDFs the panel adds to the Printouts folder, a
  // text its PDF holds]
  const panels = [
    ["label", 'Method=PrintBarOutEx:1 → "1"', 1],
    ["bill", 'Method=PosBillPrint:Test,0,2 → "-1"', 1],
    ["v10", 'type=ReportV10&Get=EndShowDialog → "1"', 1, "绿茶"],
    ["v11", 'type=ReportV11&Get=EndShowDialog → "1"', 1, "绿茶"],
    ["express", 'type=Express&Get=IsPrinting → "0"', 1, "绿茶"],
    ["pos-open", 'Method=ShowPosCfg → "-1"', 0],
    ["display", 'Method=PosScreenOut:1,找零 5.00 → "-1"', 0],
  ];
  for (const [action, answer, pdfs, text] of panels) {
    test(`the ${action} panel ends well and its answers show in the log`, async () => {
      const printed = program.printouts().length;
      const outcome = await runPanel(page, action);
      assert.match(outcome, /^✔/, outcome);
      const log = await page.locator("#log li").allTextContents();
      assert.ok(log.some((line) => line.includes(answer)), `"${answer}" not in the log:\n${log.slice(-8).join("\n")}`);
      const files = program.printouts();
      assert.equal(files.length, printed + pdfs);
      for (const file of files.slice(printed)) {
        assert.equal(fs.readFileSync(file).subarray(0, 5).toString(), "%PDF-");
        if (text) assert.match(execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }), new RegExp(text));
      }
    });
  }

  test("a print that fails says so in the log in words for the shop", async () => {
    await page.fill('#label-panel [name="copies"]', "10001");
    const outcome = await runPanel(page, "label");
    await page.fill('#label-panel [name="copies"]', "1");
    assert.match(outcome, /^✘/);
    assert.match(outcome, /the label engine did not print/);
  });

  test("tabs of one browser take turns at staging one type", async () => {
    // A second tab of the same profile: Web Locks are shared by the tabs of one profile only.
    const second = await page.context().newPage();
    await second.goto(`${site.url}demo/index.html?port=${program.port}`);
    const stage = (tab, tag) =>
      tab.evaluate(
        async ([port, tag]) => {
          const { TallyReport } = await import("/tallyreport.js");
          const rows = Array.from({ length: 150 }, (_, r) => [`${tag}${r}`, tag]);
          return new TallyReport({ port }).stageTable("Barcode", `tab-${tag}.cds`, ["N", "T"], rows);
        },
        [program.port, tag],
      );
    await Promise.all([stage(page, "a"), stage(second, "b")]);
    await second.close();
    for (const tag of ["a", "b"]) {
      const rows = readPacket(fs.readFileSync(program.dataFile(`tab-${tag}.cds`))).rows;
      assert.deepEqual(rows, Array.from({ length: 150 }, (_, r) => [`${tag}${r}`, tag]));
    }
  });
});

describe("a page on a public origin", () => {
  let browser;
  before(async () => {
    browser = await launchChromium({ publicOrigins: [`127.0.0.1:${site.port}`] });
  });
  after(() => browser.close());

  // Headless Chromium cannot ask its user: each profile (context) is given, before the page
  // loads, the answer a user gave.
  async function openWith(setting) {
    const page = await (await browser.newContext()).newPage();
    await setLoopbackPermission(browser, page, site.url.replace(/\/$/, ""), setting);
    await page.goto(`${site.url}demo/index.html?port=${program.port}`);
    await page.waitForFunction(() => !["unknown", "checking"].includes(document.querySelector("#status").dataset.state));
    return page;
  }

  test("is told in words when the browser refuses it the service", async () => {
    const page = await openWith("denied");
    assert.equal(await page.getAttribute("#status", "data-state"), "blocked");
    assert.match(await page.textContent("#advice"), /本地网络访问.*local network access/s);
    const state = await page.evaluate(async (port) => {
      const { TallyReport } = await import("/tallyreport.js");
      const result = await new TallyReport({ port }).running();
      return { running: result.running, state: result.state, permission: result.permission };
    }, program.port);
    assert.deepEqual(state, { running: false, state: "blocked", permission: "denied" });
    await page.context().close();
  });

  test("prints once its user allowed local network access", async () => {
    const page = await openWith("granted");
    assert.equal(await page.getAttribute("#status", "data-state"), "running");
    const state = await page.evaluate(async (port) => {
      const { TallyReport } = await import("/tallyreport.js");
      return new TallyReport({ port }).running();
    }, program.port);
    assert.deepEqual(state, { running: true, printing: false, permission: "granted" });
    const printed = program.printouts().length;
    assert.match(await runPanel(page, "label"), /^✔/);
    assert.equal(program.printouts().length, printed + 1);
    await page.context().close();
  });
});
