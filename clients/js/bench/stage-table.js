// Benchmark, not run by CI: stageTable of 10,000 cells (1,000 rows x 10 columns) through the
// client in headless Chromium, against a plain fetch loop sending the same requests one at
// a time, in the same page against the same program, alternating. Prints both and the ratio.
//   node clients/js/bench/stage-table.js [rounds]      (after clients/js/test.sh)
import path from "node:path";

import { launchChromium } from "../test/browser.js";
import { ProgramUnderTest, repositoryRoot } from "../test/program.js";
import { serveDirectory } from "../test/static-server.js";

const rounds = Number(process.argv[2] ?? 3);
const program = await ProgramUnderTest.start();
const site = await serveDirectory(path.join(repositoryRoot, "clients/js"));
const browser = await launchChromium();
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${site.url}demo/index.html?port=${program.port}`);
  const run = (kind) =>
    page.evaluate(
      async ([port, kind]) => {
        const { TallyReport } = await import("/tallyreport.js");
        const columns = Array.from({ length: 10 }, (_, c) => `Col${c}`);
        const rows = Array.from({ length: 1000 }, (_, r) => columns.map((_, c) => `${r}-${c}`));
        const started = performance.now();
        if (kind === "client") {
          await new TallyReport({ port }).stageTable("Barcode", "bench.cds", columns, rows);
        } else {
          // What a page writes without the client: each request awaited before the next.
          const base = `http://127.0.0.1:${port}/?type=Barcode&Method=`;
          const send = async (method) => {
            const response = await fetch(base + encodeURIComponent(method), { cache: "no-store" });
            if ((await response.text()) !== "1") throw new Error(method);
          };
          await send("AddDataTable");
          for (const column of columns) await send(`AddDataColumn:${column},256`);
          for (const row of rows) {
            await send("AddDataRow");
            for (let c = 0; c < row.length; c++) await send(`SetRowStr:${c},${row[c]}`);
          }
          await send("SaveDataTable:bench.cds");
        }
        return performance.now() - started;
      },
      [program.port, kind],
    );
  const times = { fetch: [], client: [] };
  for (let round = 0; round < rounds; round++) {
    times.fetch.push(await run("fetch"));
    times.client.push(await run("client"));
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const requests = 1 + 10 + 1000 * 11 + 1;
  for (const kind of ["fetch", "client"]) {
    const ms = median(times[kind]);
    console.log(
      `${kind === "fetch" ? "plain fetch loop, one at a time" : "client stageTable (6 in flight)"}: ` +
        `${ms.toFixed(0)} ms median of ${rounds}, ${((requests / ms) * 1000).toFixed(0)} requests/s`,
    );
  }
  console.log(`ratio (fetch loop time / stageTable time): ${(median(times.fetch) / median(times.client)).toFixed(2)}x`);
} finally {
  await browser.close();
  await site.close();
  await program.stop();
}
