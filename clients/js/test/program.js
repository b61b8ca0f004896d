// Starts the real program for a test, as tests/support/ProgramUnderTest.cpp does: a copy of
// the program folder from the build (the program, its desktop module, CONFIG.CFG, data/ and
// the engines beside it) in a temporary directory, headless, on a free port, with its own
// session, settings and output folders.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repositoryRoot = path.resolve(here, "../../..");
export const buildDirectory = process.env.TRS_BUILD_DIR ?? path.join(repositoryRoot, "build");

// What the program folder holds, as the build lays it out.
const programFiles = [
  "TallyReportSrv",
  "TallyReportSrv-desktop.so",
  "CONFIG.CFG",
  "printing.ini",
  "BarcodeKit.dll",
  "BillKit.dll",
  "PosKit.dll",
  "QPrint.Dll",
  "QuillHost.ocx",
  "rptengine.dll",
];
// Where the build has no real engine of that name beside the program, or a test asks for
// it, the tests use its stand-in (which journals its calls).
const standInFolder = path.join(buildDirectory, "engines", "standin");
const reportEngines = ["QPrint.Dll", "QuillHost.ocx", "rptengine.dll"];

function buildFile(file, standIn) {
  const beside = path.join(buildDirectory, file);
  if (!standIn && fs.existsSync(beside)) return beside;
  return path.join(standInFolder, file);
}

export class ProgramUnderTest {
  /**
   * @param {object} [options]
   * @param {string[]} [options.without] engine files to leave out
   * @param {Record<string,string>} [options.environment] more variables
   * @param {string} [options.control] lines of the stand-in engines' control file
   * @param {boolean} [options.reportStandIns] the report engines' stand-ins, whose journal
   *   shows the calls a client's sequence made, in place of the real ones
   */
  static async start({ without = [], environment = {}, control = "", reportStandIns = false } = {}) {
    const program = new ProgramUnderTest();
    await program.#start(without, environment, control, reportStandIns);
    return program;
  }

  async #start(without, environment, control, reportStandIns) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), "trs-js-"));
    this.directory = path.join(this.root, "program");
    this.dataHome = path.join(this.root, "data-home");
    this.journalFile = path.join(this.root, "journal.jsonl");
    this.controlFile = path.join(this.root, "control.txt");
    const runtime = path.join(this.root, "runtime");
    for (const dir of [this.directory, path.join(this.directory, "data"), this.dataHome, runtime])
      fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    for (const file of programFiles) {
      if (without.includes(file)) continue;
      const source = buildFile(file, reportStandIns && reportEngines.includes(file));
      if (!fs.existsSync(source))
        throw new Error(`${source} is missing: build the TallyReportSrv and standin_engines targets first`);
      fs.copyFileSync(source, path.join(this.directory, file));
      fs.chmodSync(path.join(this.directory, file), fs.statSync(source).mode);
    }
    fs.writeFileSync(this.controlFile, control);

    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    Object.assign(env, {
      TALLYREPORTSRV_PORT: "0",
      XDG_RUNTIME_DIR: runtime,
      XDG_DATA_HOME: this.dataHome,
      XDG_CONFIG_HOME: path.join(this.root, "config-home"),
      TRS_ENGINE_JOURNAL: this.journalFile,
      TRS_ENGINE_CONTROL: this.controlFile,
      ...environment,
    });
    this.errorFile = path.join(this.root, "stderr.txt");
    const errorOutput = fs.openSync(this.errorFile, "w");
    this.process = spawn(path.join(this.directory, "TallyReportSrv"), [], {
      cwd: this.directory,
      env,
      stdio: ["ignore", errorOutput, errorOutput],
    });
    fs.closeSync(errorOutput);
    this.exited = new Promise((resolve) => this.process.once("exit", (code, signal) => resolve({ code, signal })));
    this.port = await this.#waitUntilListening();
  }

  // Ready when it says which port it listens on (the first is the IPv4 one).
  async #waitUntilListening() {
    const deadline = Date.now() + 20000;
    let exited = false;
    this.exited.then(() => (exited = true));
    while (Date.now() < deadline && !exited) {
      const match = /listening on port (\d+)/.exec(this.errors());
      if (match) return Number(match[1]);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`the program did not start:\n${this.errors()}`);
  }

  errors() {
    return fs.existsSync(this.errorFile) ? fs.readFileSync(this.errorFile, "utf8") : "";
  }

  /** The stand-in engines' journal, one object a call. */
  journal() {
    if (!fs.existsSync(this.journalFile)) return [];
    return fs
      .readFileSync(this.journalFile, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line));
  }

  setControl(text) {
    fs.writeFileSync(this.controlFile, text);
  }

  dataFile(name) {
    return path.join(this.directory, "data", name);
  }

  /** The PDF files printed so far (labels and bills with nothing configured). */
  printouts() {
    const folder = path.join(this.dataHome, "Tally", "Quill", "Printouts");
    return fs.existsSync(folder) ? fs.readdirSync(folder).sort().map((name) => path.join(folder, name)) : [];
  }

  /** Stops the program (SIGTERM) and removes its folder; resolves to its exit. */
  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill("SIGTERM");
    const timer = setTimeout(() => this.process.kill("SIGKILL"), 10000);
    const exit = await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.root, { recursive: true, force: true });
    return exit;
  }
}

/** A port on which nothing listens (bound, then released). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}
