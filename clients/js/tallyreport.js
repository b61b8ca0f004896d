// The JavaScript client of TallyReportSrv, the local print service: an ES module with no
// build step and no dependencies, for web pages (and Node.js 18 or later, which has fetch).
//
// The service takes one request per connection: `type` names the engine, `Method` a command
// with comma-separated arguments, `Set` a property, `Get` a property to read; the body
// carries data for three methods. This module formats arguments the way the drivers read
// them, refuses what the protocol cannot carry instead of letting the service cut it, turns
// failures into TallyReportError with a kind a page can act on, and offers helpers for the
// request sequences pages send most (staged tables, labels, bills, reports).

/** The client's version; it follows the service's version (major.minor.patch). */
export const CLIENT_VERSION = "0.3.0";

/** The request types, each one engine of the service. */
export const TYPES = Object.freeze(["ReportV10", "ReportV11", "Express", "Barcode", "BillPrint", "PosDriver"]);

/** The library each type loads, named in messages so that a shop knows which file is missing. */
export const ENGINE_FILES = Object.freeze({
  ReportV10: "QPrint.Dll",
  ReportV11: "QuillHost.ocx",
  Express: "rptengine.dll",
  Barcode: "BarcodeKit.dll",
  BillPrint: "BillKit.dll",
  PosDriver: "PosKit.dll",
});

// Label engines from this version on take the style name with the print; older ones print
// in their default style whatever the page asked for.
const BARCODE_STYLE_VERSION = "1.8.8.1009";

/**
 * A failure of a request or of a helper. `kind` says what went wrong:
 *  "not-running"  no answer at all: the service is not installed or not running (or, in a
 *                 browser, the page may not reach local services: see `permission`)
 *  "blocked"      the browser refuses this page access to local services
 *  "server"       the service answered 500; `message` is its own text
 *  "timeout"      no answer in time (status 408 from the service, or 0 for the client's limit)
 *  "busy"         503 "Server busy" still after the retries
 *  "stopping"     503 "service stopping": the service ended while the request was in an
 *                 engine, so a print may or may not have happened
 *  "http"         another status (413 body too large, 414 request line too long, ...)
 *  "argument"     refused here before anything was sent; `argument` names the argument
 *  "engine-missing" the engine library of `type` is not beside the service
 *  "engine"       the engine answered that it failed (an answer such as "-1" or "0")
 *  "version"      an engine is older than the call needs
 *  "aborted"      the caller's signal ended the wait
 *  "unexpected"   something answered that is not the print service
 */
export class TallyReportError extends Error {
  constructor(message, details = {}) {
    super(message, details.cause !== undefined ? { cause: details.cause } : undefined);
    this.name = "TallyReportError";
    this.kind = details.kind ?? "unexpected";
    this.status = details.status ?? 0;
    this.type = details.type;
    this.method = details.method;
    this.argument = details.argument;
    this.answer = details.answer;
    this.permission = details.permission;
  }
}

// ---------------------------------------------------------------------------------------
// Arguments

// How each command reads its argument text, for the commands the client knows:
//   split  "all"   cut at every comma, items trimmed: no text item may hold a comma
//          "rest"  cut at the first comma only: the last item may hold commas
//          "none"  the whole text is one argument: commas are fine
//   texts  argument positions (0-based) that are texts, with their byte limit or 0 for none
// A command the client does not know is taken as "all" when it has several arguments.
const BASE_COMMANDS = {
  adddatacolumn: { split: "all", texts: { 0: 31 } },
  setrowstr: { split: "rest", texts: { 1: 0 } },
  savedatatable: { split: "none", texts: { 0: 0 } },
};
// Texts of the V10 engine are short strings: cut to 255 bytes by the service.
const V10_TEXT = 255;
// The widest staged text column the service creates ("Invalid field size" beyond).
const MAX_TEXT_WIDTH = 8192;
// A bill cell is a text column of 100 bytes.
const BILL_CELL = 100;
const COMMANDS = {
  ReportV10: {
    createreport: { split: "all", texts: { 0: V10_TEXT } },
    addcell: { split: "all", texts: { 0: V10_TEXT } },
    setcellfont: { split: "all", texts: { 0: V10_TEXT } },
  },
  ReportV11: {
    createtemplate: { split: "all", texts: { 0: 0 } },
    addtemplatetablecell: { split: "all", texts: { 3: 0 } },
    settemplatetablecellfont: { split: "all", texts: { 4: 0 } },
    expandtemplatetablerow: { split: "all", texts: { 2: 0 } },
    setmasterdetailrelation: { split: "all", texts: { 0: 0, 1: 0 } },
    addtemplatechart: { split: "all", texts: { 4: 0, 5: 0, 6: 0 } },
    appendreportstyle: { split: "all", texts: { 0: 0, 1: 0 } },
    appendreportstyles: { split: "all", texts: { 0: 0 } },
  },
  Express: {
    printex: { split: "all", texts: { 0: 0, 1: 0 } },
    getcurprinter: { split: "all", texts: { 0: 0 } },
    createnewtemplate: { split: "all", texts: { 0: 0, 1: 0 } },
    designreport: { split: "all", texts: { 0: 0 } },
    preview: { split: "all", texts: { 0: 0 } },
    print: { split: "all", texts: { 0: 0 } },
    setprinter: { split: "all", texts: { 0: 0 } },
    checktemplateexist: { split: "all", texts: { 0: 0 } },
    set_datafields: { split: "all", texts: { 0: 0 } },
    set_displayfields: { split: "all", texts: { 0: 0 } },
  },
  Barcode: {
    barconfigcds: { split: "none", texts: { 0: 0 } },
    setstylename: { split: "none", texts: { 0: 0 } },
  },
  BillPrint: {
    posbillprint: { split: "all", texts: { 0: 0 } },
    pospreview: { split: "all", texts: { 0: 0 } },
    addbilldatatable: { split: "none", texts: { 0: 0 } },
    addbilldatacolumn: { split: "all", texts: { 1: 0 } },
    setbillrowstr: { split: "all", texts: { 3: BILL_CELL } },
  },
  PosDriver: {
    posscreenout: { split: "all", texts: { 1: 0 } },
  },
};

function commandShape(type, method) {
  const name = String(method).toLowerCase();
  return BASE_COMMANDS[name] ?? COMMANDS[canonicalType(type)]?.[name];
}

/** The type as the service names it ("" and any letter case of ReportV10 are ReportV10). */
function canonicalType(type) {
  if (type === undefined || type === null || type === "") return "ReportV10";
  const lower = String(type).toLowerCase();
  return TYPES.find((t) => t.toLowerCase() === lower) ?? String(type);
}

// UTF-8 length of a string, as the service (on a UTF-8 system) counts bytes. On a Chinese
// Windows, whose page takes 2 bytes per Chinese character where UTF-8 takes 3, this is the
// stricter count, so what passes here is never cut there either.
function utf8Length(text) {
  let bytes = 0;
  for (const ch of text) {
    const code = ch.codePointAt(0);
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}

function argumentName(method, index, label) {
  return label ?? `argument ${index + 1} of ${method}`;
}

/**
 * One argument as the drivers read it: integers in decimal, reals with ".", booleans as
 * 1 and 0 (every driver reads them so, also those that take only "1" for true).
 */
export function formatArgument(value, where = "argument") {
  if (typeof value === "boolean") return value ? "1" : "0";
  if (typeof value === "bigint") return value.toString();
  if (typeof value === "number") {
    if (!Number.isFinite(value))
      throw new TallyReportError(`${where} is ${value}, which no driver reads as a number`, {
        kind: "argument",
        argument: where,
      });
    if (Number.isInteger(value)) {
      if (!Number.isSafeInteger(value))
        throw new TallyReportError(`${where} (${value}) is too large an integer to send exactly`, {
          kind: "argument",
          argument: where,
        });
      return String(value);
    }
    const text = String(value);
    // Drivers read plain decimals only: write 1e-7 as 0.0000001.
    return text.includes("e") ? value.toFixed(20).replace(/0+$/, "") : text;
  }
  if (typeof value === "string") return value;
  if (value === null || value === undefined)
    throw new TallyReportError(`${where} is missing`, { kind: "argument", argument: where });
  throw new TallyReportError(`${where} is a ${typeof value}; give a text, a number or a boolean`, {
    kind: "argument",
    argument: where,
  });
}

// What the protocol cannot carry in a text argument: the service trims blanks and control
// characters around each argument and drops NUL characters.
function checkText(text, where, { comma, limit, trimmed = true }) {
  if (text.includes("\0"))
    throw new TallyReportError(`${where} holds a NUL character, which the service drops`, {
      kind: "argument",
      argument: where,
    });
  if (comma && text.includes(","))
    throw new TallyReportError(`${where} holds a comma, where the service splits the arguments: "${text}"`, {
      kind: "argument",
      argument: where,
    });
  if (trimmed && text.length > 0 && (text.charCodeAt(0) <= 32 || text.charCodeAt(text.length - 1) <= 32))
    throw new TallyReportError(`${where} starts or ends with a blank or control character, which the service trims`, {
      kind: "argument",
      argument: where,
    });
  if (limit > 0) {
    const bytes = utf8Length(text);
    if (bytes > limit)
      throw new TallyReportError(`${where} is ${bytes} bytes long; the service keeps only ${limit}`, {
        kind: "argument",
        argument: where,
      });
  }
}

/**
 * The argument text of `method` for `args`, checked against what the service can carry.
 * `labels` (optional) names the arguments in errors.
 */
export function formatArguments(type, method, args, labels = []) {
  const shape = commandShape(type, method) ?? { split: args.length > 1 ? "all" : "none", texts: {} };
  const texts = args.map((value, index) => {
    const where = argumentName(method, index, labels[index]);
    const text = formatArgument(value, where);
    if (typeof value !== "string") return text;
    const last = index === args.length - 1;
    const comma = shape.split === "all" || (shape.split === "rest" && !last);
    checkText(text, where, { comma, limit: shape.texts[index] ?? 0 });
    return text;
  });
  if (shape.split === "none" && texts.length > 1) {
    throw new TallyReportError(`${method} takes one argument, not ${texts.length}`, { kind: "argument", method });
  }
  return texts.join(",");
}

// Parameters as the service decodes them: "%XX" for ASCII bytes and "%uXXXX" for every
// UTF-16 unit beyond ASCII. %u reaches the service's own code page on every system (UTF-8
// bytes would be read as GBK on a Chinese Windows).
function encodeParam(text) {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0x80) {
      out += "%u" + code.toString(16).toUpperCase().padStart(4, "0");
    } else if (/[A-Za-z0-9\-_.~,:]/.test(text[i])) {
      out += text[i];
    } else {
      out += "%" + code.toString(16).toUpperCase().padStart(2, "0");
    }
  }
  return out;
}

// Parameters up to this length go in the URL; longer ones in a form body. The service takes
// request lines up to 16 KiB; staying well below leaves room for proxies and logs.
const URL_PARAMS_LIMIT = 4000;

function isLoopbackHost(host) {
  return host === "localhost" || host === "::1" || host === "[::1]" || /^127\./.test(host);
}

function isPrivateHost(host) {
  return /^(10\.|192\.168\.|172\.(1[6-9]|2\d|3[01])\.|169\.254\.)/.test(host) || /\.local$/.test(host);
}

const sleep = (ms, signal) =>
  new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(abortError(signal));
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError(signal));
    };
    signal?.addEventListener("abort", onAbort, { once: true });
  });

function abortError(signal) {
  return new TallyReportError("the wait was cancelled", { kind: "aborted", cause: signal?.reason });
}

// Serialises the helpers of one request type: a Web Lock where the browser has them (tabs of
// one browser then never interleave their staging), else a queue within this page or process.
const localQueues = new Map();
function withTypeLock(name, work) {
  const locks = globalThis.navigator?.locks;
  if (locks && typeof locks.request === "function") return locks.request(name, () => work());
  const previous = localQueues.get(name) ?? Promise.resolve();
  const run = previous.then(work, work);
  const tail = run.then(
    () => undefined,
    () => undefined,
  );
  localQueues.set(name, tail);
  return run;
}

// Compare dotted versions number by number; missing parts count as 0.
export function compareVersions(a, b) {
  const pa = String(a).split(".").map(Number);
  const pb = String(b).split(".").map(Number);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] || 0) - (pb[i] || 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// The client

export class TallyReport {
  /**
   * @param {object} [options]
   * @param {string} [options.host] the service's address (127.0.0.1)
   * @param {number} [options.port] its port (8086)
   * @param {number} [options.timeoutMs] how long one request may take (60 s)
   * @param {number} [options.inFlight] requests a helper keeps in flight at once (6): the
   *   cells of a staged row, the cells of a bill
   * @param {number} [options.retries] how often a "Server busy" answer is retried (4)
   * @param {number} [options.retryDelayMs] the first retry's delay, doubled each time (100 ms)
   * @param {Function} [options.fetch] the fetch to use (globalThis.fetch)
   * @param {Function} [options.onRequest] called with {type, method, set, get, status,
   *   answer, error, ms} after every request: a page's log
   */
  constructor({
    host = "127.0.0.1",
    port = 8086,
    timeoutMs = 60000,
    inFlight = 6,
    retries = 4,
    retryDelayMs = 100,
    fetch: fetchFunction,
    onRequest,
  } = {}) {
    this.host = host;
    this.port = port;
    this.timeoutMs = timeoutMs;
    this.inFlight = Math.max(1, inFlight | 0);
    this.retries = Math.max(0, retries | 0);
    this.retryDelayMs = retryDelayMs;
    this.fetch = fetchFunction ?? ((...a) => globalThis.fetch(...a));
    this.onRequest = onRequest;
    const bracketed = host.includes(":") && !host.startsWith("[") ? `[${host}]` : host;
    this.baseUrl = `http://${bracketed}:${port}/`;
    this.engineVersions = new Map();
  }

  /** The address space the browser should expect, for Local Network Access. */
  get targetAddressSpace() {
    const host = this.host.replace(/^\[|\]$/g, "");
    if (isLoopbackHost(host)) return "loopback";
    if (isPrivateHost(host)) return "local";
    return undefined;
  }

  /**
   * One request. `query` holds type, Method, Set and Get (already formatted); `body` is
   * data for the body methods. Resolves to the answer text; rejects with TallyReportError.
   */
  async request({ type, method, set, get, body }, { signal, timeoutMs = this.timeoutMs } = {}) {
    const params = [];
    if (type !== undefined) params.push("type=" + encodeParam(type));
    if (method !== undefined) params.push("Method=" + encodeParam(method));
    if (set !== undefined) params.push("Set=" + encodeParam(set));
    if (get !== undefined) params.push("Get=" + encodeParam(get));
    const query = params.join("&");
    const init = { method: "GET", cache: "no-store", credentials: "omit" };
    const addressSpace = this.targetAddressSpace;
    if (addressSpace) init.targetAddressSpace = addressSpace;
    let url = this.baseUrl + "?" + query;
    if (body !== undefined) {
      init.method = "POST";
      // text/plain keeps the request simple for CORS, and the service does not read it as
      // form parameters.
      init.headers = { "Content-Type": "text/plain;charset=UTF-8" };
      init.body = body;
      if (query.length > URL_PARAMS_LIMIT)
        throw new TallyReportError(`the parameters of ${method} are too long to go with a body`, {
          kind: "argument",
          type,
          method,
        });
    } else if (query.length > URL_PARAMS_LIMIT) {
      url = this.baseUrl;
      init.method = "POST";
      init.headers = { "Content-Type": "application/x-www-form-urlencoded" };
      init.body = query;
    }

    const log = { type, method, set, get };
    const started = Date.now();
    for (let attempt = 0; ; attempt++) {
      let status = 0;
      let answer;
      try {
        ({ status, answer } = await this.#send(url, init, signal, timeoutMs, log));
      } catch (error) {
        const failure = await this.#networkFailure(error, log, signal);
        this.onRequest?.({ ...log, status: 0, error: failure, ms: Date.now() - started });
        throw failure;
      }
      if (status === 200) {
        this.onRequest?.({ ...log, status, answer, ms: Date.now() - started });
        return answer;
      }
      const failure = this.#statusFailure(status, answer, log);
      if (failure.kind === "busy" && attempt < this.retries) {
        await sleep(this.retryDelayMs * 2 ** attempt * (0.75 + Math.random() / 2), signal);
        continue;
      }
      this.onRequest?.({ ...log, status, answer, error: failure, ms: Date.now() - started });
      throw failure;
    }
  }

  async #send(url, init, signal, timeoutMs, log) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(new Error("timeout")), timeoutMs);
    const onAbort = () => controller.abort(signal.reason);
    signal?.addEventListener("abort", onAbort, { once: true });
    try {
      if (signal?.aborted) throw abortError(signal);
      const response = await this.fetch(url, { ...init, signal: controller.signal });
      const answer = await response.text();
      return { status: response.status, answer };
    } catch (error) {
      if (signal?.aborted) throw abortError(signal);
      if (controller.signal.aborted)
        throw new TallyReportError(`no answer from the print service within ${timeoutMs} ms`, {
          kind: "timeout",
          ...log,
        });
      throw error;
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    }
  }

  #statusFailure(status, answer, log) {
    const details = { status, answer, ...log };
    if (status === 500) return new TallyReportError(answer || "the print service failed", { kind: "server", ...details });
    if (status === 408) return new TallyReportError(answer || "the request did not reach the service in time", { kind: "timeout", ...details });
    if (status === 503 && /^Server busy/.test(answer)) return new TallyReportError(answer, { kind: "busy", ...details });
    if (status === 503)
      return new TallyReportError(`${answer || "service stopping"}: the print may or may not have happened`, {
        kind: "stopping",
        ...details,
      });
    return new TallyReportError(`the print service answered ${status}${answer ? ": " + answer : ""}`, {
      kind: "http",
      ...details,
    });
  }

  async #networkFailure(error, log, signal) {
    if (error instanceof TallyReportError) return error;
    if (signal?.aborted) return abortError(signal);
    const permission = await localNetworkPermission();
    if (permission === "denied")
      return new TallyReportError("the browser does not let this page reach the print service on this computer", {
        kind: "blocked",
        permission,
        cause: error,
        ...log,
      });
    return new TallyReportError(`the print service does not answer at ${this.baseUrl}: it is not installed or not running`, {
      kind: "not-running",
      permission,
      cause: error,
      ...log,
    });
  }

  /** `Method=method:args` on `type`; resolves to the answer text. */
  async call(type, method, ...args) {
    const name = String(method);
    const text = args.length ? formatArguments(type, name, args) : undefined;
    return this.request({ type: canonicalType(type), method: text === undefined ? name : `${name}:${text}` });
  }

  /** `Get=name` on `type`. */
  async get(type, name) {
    return this.request({ type: canonicalType(type), get: String(name) });
  }

  /** `Set=name:value` on `type`; the value is one text (not split at commas). */
  async set(type, name, value) {
    const where = `the value of ${name}`;
    const text = formatArgument(value, where);
    if (typeof value === "string") {
      const limit = canonicalType(type) === "ReportV10" ? V10_TEXT : 0;
      checkText(text, where, { comma: false, limit });
    }
    return this.request({ type: canonicalType(type), set: `${name}:${text}` });
  }

  /**
   * A body method: LoadDataFromQuill3, LoadDataFromJson or setproducttag with `text` (a
   * string, or an object sent as JSON) as the request body.
   */
  async body(type, method, text) {
    const data = typeof text === "string" ? text : JSON.stringify(text);
    return this.request({ type: canonicalType(type), method: String(method), body: data });
  }

  /** The version of the engine of `type` ("" from the service: null, none found). */
  async engineVersion(type) {
    const answer = await this.get(type, "version");
    const version = answer === "" || answer === "-1" ? null : answer;
    this.engineVersions.set(canonicalType(type), version);
    return version;
  }

  /**
   * Versions: this client's, and each engine's (null where the engine's library is not
   * beside the service). The service itself answers no version of its own.
   */
  async version() {
    const engines = {};
    for (const type of TYPES) engines[type] = await this.engineVersion(type);
    return { client: CLIENT_VERSION, engines };
  }

  /**
   * A short probe. Resolves (never rejects) to
   *   { running: true, printing, permission }             the service answers
   *   { running: false, state, permission, error }        state "not-running", "blocked",
   *                                                       "timeout" or "unexpected"
   * `permission` is the browser's local network access permission ("granted", "prompt",
   * "denied"), or null where the browser does not tell.
   */
  async running({ timeoutMs = 2000 } = {}) {
    const permission = await localNetworkPermission();
    try {
      // The POS type answers IsPrinting without loading its library or touching any state.
      const answer = await this.request({ type: "PosDriver", get: "IsPrinting" }, { timeoutMs });
      if (answer !== "0" && answer !== "1") {
        const error = new TallyReportError(`something else answers at ${this.baseUrl} ("${answer.slice(0, 40)}")`, {
          kind: "unexpected",
          answer,
        });
        return { running: false, state: "unexpected", permission, error };
      }
      return { running: true, printing: answer === "1", permission };
    } catch (error) {
      const state = error.kind === "http" || error.kind === "server" ? "unexpected" : error.kind;
      return { running: false, state, permission, error };
    }
  }

  // Sends `steps` ({method, barrier}) to `type` with at most `inFlight` unanswered. A browser
  // does not open its connections in the order of its fetch calls (it may hand a request a
  // socket it opened earlier), so requests in flight together may reach the service in any
  // order: a barrier step waits until every step before it is answered, and the steps after
  // it wait for it. Stops sending at the first failure and throws it once the others are
  // answered.
  async pipeline(type, steps, check) {
    const pending = new Set();
    let failure = null;
    const send = (step) => {
      const promise = this.request({ type, method: step.method })
        .then((answer) => check(answer, step.method))
        .catch((error) => {
          failure ??= error;
        })
        .finally(() => pending.delete(promise));
      pending.add(promise);
      return promise;
    };
    for (const step of steps) {
      if (failure) break;
      if (step.barrier) {
        await Promise.all(pending);
        if (failure) break;
        await send(step);
      } else {
        while (pending.size >= this.inFlight) await Promise.race(pending);
        if (failure) break;
        send(step);
      }
    }
    await Promise.all(pending);
    if (failure) throw failure;
  }

  /** Runs `work` holding this type's lock (see the README: tabs of one browser). */
  withLock(type, work) {
    return withTypeLock(`tallyreport ${this.host}:${this.port} ${canonicalType(type)}`, work);
  }

  /**
   * Stages a table for `type` and saves it as `fileName` in the service's data folder
   * (".xml": an XML packet, else binary). `columns`: names, or {name, width}; `rows`: arrays
   * in column order, or objects by column name. Resolves to the file name.
   */
  stageTable(type, fileName, columns, rows) {
    return this.withLock(type, () => this.#stageTable(type, fileName, columns, rows));
  }

  async #stageTable(type, fileName, columns, rows) {
    const table = tableCells(columns, rows, { nameLimit: 31, minWidth: 256 });
    const t = canonicalType(type);
    checkText(fileName, "the file name", { comma: false, limit: 0 });
    // Every staging command answers "1"; the empty text means the engine is not there.
    const expectOne = (answer, what) => {
      if (answer === "1") return;
      if (answer === "")
        throw new TallyReportError(`${ENGINE_FILES[t] ?? t} is not beside the print service: nothing was staged`, {
          kind: "engine-missing",
          type: t,
          method: what,
        });
      throw new TallyReportError(`${what} answered "${answer}"`, { kind: "engine", type: t, method: what, answer });
    };
    // Columns take their places in the order they come, a row must exist before its cells
    // and its last cell posts it: those steps are barriers; the other cells of a row may go
    // together.
    const steps = [{ method: "AddDataTable", barrier: true }];
    for (const column of table.columns) steps.push({ method: `AddDataColumn:${column.name},${column.width}`, barrier: true });
    for (const row of table.cells) {
      steps.push({ method: "AddDataRow", barrier: true });
      row.forEach((cell, c) => {
        // Only the last column posts the row, so it is always sent; empty cells are not.
        const last = c === row.length - 1;
        if (cell !== "" || last) steps.push({ method: `SetRowStr:${c},${cell}`, barrier: last });
      });
    }
    steps.push({ method: `SaveDataTable:${fileName}`, barrier: true });
    await this.pipeline(t, steps, (answer, method) => expectOne(answer, method.split(":")[0]));
    return fileName;
  }

  /**
   * Stages the bill driver's tables: `tables` is [head, detail1, ...], each {name, columns,
   * rows} (columns: names; rows: arrays or objects). Resolves to the number of tables.
   */
  stageBill(tables) {
    return this.withLock("BillPrint", () => this.#stageBill(tables));
  }

  async #stageBill(tables) {
    if (!Array.isArray(tables) || tables.length === 0)
      throw new TallyReportError("a bill needs its head table", { kind: "argument", argument: "tables" });
    const staged = tables.map((table, t) => ({
      name: table.name ?? (t === 0 ? "head" : String(t)),
      ...tableCells(table.columns, table.rows, { nameLimit: 31, cellLimit: BILL_CELL, where: `table ${t}` }),
    }));
    // Tables and columns take their places in order (barriers); rows are only counted and
    // every cell names its table, row and column, so those may go in any order.
    const steps = [{ method: "ClearBillDataset", barrier: true }];
    staged.forEach((table, t) => {
      checkText(table.name, `the name of table ${t}`, { comma: false, limit: 0 });
      steps.push({ method: `AddBillDataTable:${table.name}`, barrier: true });
      for (const column of table.columns) steps.push({ method: `AddBillDataColumn:${t},${column.name}`, barrier: true });
    });
    staged.forEach((table, t) => {
      table.cells.forEach((row, r) => {
        steps.push({ method: `AddBillDataRow:${t}`, barrier: false });
        row.forEach((cell, c) => {
          if (cell !== "") steps.push({ method: `SetBillRowStr:${t},${r},${c},${cell}`, barrier: false });
        });
      });
    });
    const expectAnswer = (answer, what) => {
      if (answer === "-1") return;
      if (answer === "")
        throw new TallyReportError(`${ENGINE_FILES.BillPrint} is not beside the print service: nothing was staged`, {
          kind: "engine-missing",
          type: "BillPrint",
          method: what,
        });
      throw new TallyReportError(`${what} answered "${answer}"`, { kind: "engine", type: "BillPrint", method: what, answer });
    };
    await this.pipeline("BillPrint", steps, (answer, method) => expectAnswer(answer, method.split(":")[0]));
    return staged.length;
  }

  /**
   * Waits until the dialog or print of `type` has ended: polls EndShowDialog (V10, V11) or
   * IsPrinting (the others), first every `intervalMs`, then less often. Cancel with `signal`.
   */
  async waitForDialog(type, { signal, intervalMs = 100, maxIntervalMs = 1000, timeoutMs = 0 } = {}) {
    const t = canonicalType(type);
    const endShowDialog = t === "ReportV10" || t === "ReportV11";
    const started = Date.now();
    let delay = intervalMs;
    for (;;) {
      if (signal?.aborted) throw abortError(signal);
      const answer = endShowDialog
        ? await this.request({ type: t, get: "EndShowDialog" }, { signal })
        : await this.request({ type: t, get: "IsPrinting" }, { signal });
      if (endShowDialog ? answer === "1" : answer === "0") return;
      if (timeoutMs > 0 && Date.now() - started > timeoutMs)
        throw new TallyReportError(`the ${t} dialog is still open after ${timeoutMs} ms`, { kind: "timeout", type: t });
      await sleep(delay, signal);
      delay = Math.min(maxIntervalMs, delay * 1.5);
    }
  }

  /**
   * Prints labels: stages `rows` (arrays with `columns`, or objects), hands them to the
   * label engine and prints `copies` of each in the style `style` (a name of the engine's
   * styles; null or "" for its default). Resolves to {file}.
   */
  printLabels(rows, style = null, { columns, copies = 1, startPosition, fileName = "labels.cds" } = {}) {
    return this.withLock("Barcode", async () => {
      if (style) {
        const version = this.engineVersions.get("Barcode") ?? (await this.engineVersion("Barcode"));
        if (version && compareVersions(version, BARCODE_STYLE_VERSION) < 0)
          throw new TallyReportError(
            `the label engine ${ENGINE_FILES.Barcode} is version ${version}; printing in a named style needs ${BARCODE_STYLE_VERSION} or later`,
            { kind: "version", type: "Barcode", answer: version },
          );
      }
      const names = columns ?? (rows.length && !Array.isArray(rows[0]) ? Object.keys(rows[0]) : null);
      if (!names) throw new TallyReportError("give the columns of the label rows", { kind: "argument", argument: "columns" });
      await this.#stageTable("Barcode", fileName, names, rows);
      await this.call("Barcode", "BarConfigCds", fileName);
      await this.call("Barcode", "SetStyleName", style ?? "");
      if (startPosition !== undefined) await this.call("Barcode", "SetStartPrintPosition", startPosition);
      const printed = await this.call("Barcode", "PrintBarOutEx", copies);
      if (printed === "")
        throw new TallyReportError(`${ENGINE_FILES.Barcode} is not beside the print service`, { kind: "engine-missing", type: "Barcode" });
      if (printed !== "1")
        throw new TallyReportError("the label engine did not print (the service's log says why)", {
          kind: "engine",
          type: "Barcode",
          method: "PrintBarOutEx",
          answer: printed,
        });
      return { file: fileName };
    });
  }

  /**
   * Prints a bill: `tables` as for stageBill (the head, then one to three detail tables),
   * in the layout `layout`; `preview` shows it first where the service has a desktop.
   * Waits until the engine's window (if any) has closed. Resolves to {tables}.
   */
  printBill(tables, { layout = "", preview = false, signal } = {}) {
    return this.withLock("BillPrint", async () => {
      if (!Array.isArray(tables) || tables.length < 2 || tables.length > 4)
        throw new TallyReportError("a bill is its head table and one to three detail tables", {
          kind: "argument",
          argument: "tables",
        });
      const count = await this.#stageBill(tables);
      const answer = await this.call("BillPrint", "PosBillPrint", layout, preview, count);
      if (answer === "")
        throw new TallyReportError(`${ENGINE_FILES.BillPrint} is not beside the print service`, { kind: "engine-missing", type: "BillPrint" });
      await this.waitForDialog("BillPrint", { signal });
      return { tables: count };
    });
  }

  /**
   * A report on the V10 engine: the template `template` (a .rwx file of the engine), lines
   * of cells built onto it ({height, cells: [[text, 14 integers]]}), the data (text or an
   * object sent as JSON), properties to set, then `action` ("Print", "Preview", "Design",
   * "PrintWithoutDialog", "ExportData", "Execute"), waiting until its window has closed.
   */
  reportV10({ template, option = 0, lines = [], data, properties = {}, action = "Print", signal } = {}) {
    return this.withLock("ReportV10", async () => {
      const check = (answer, method, good) => {
        if (good.includes(answer)) return answer;
        if (answer === "5")
          throw new TallyReportError(`the report engine failed in ${method} (the service's error log says why)`, {
            kind: "engine",
            type: "ReportV10",
            method,
            answer,
          });
        throw new TallyReportError(`${method} answered "${answer}"`, { kind: "engine", type: "ReportV10", method, answer });
      };
      if (template !== undefined) check(await this.call("ReportV10", "CreateReport", template, option), "CreateReport", ["0"]);
      for (const line of lines) {
        check(await this.call("ReportV10", "AddLine", line.cells.length - 1), "AddLine", ["0"]);
        if (line.height !== undefined) check(await this.call("ReportV10", "SetLineHeight", line.height), "SetLineHeight", ["0"]);
        for (const cell of line.cells) check(await this.call("ReportV10", "AddCell", ...cell), "AddCell", ["0"]);
        await this.call("ReportV10", "EndLine");
      }
      if (template !== undefined) check(await this.call("ReportV10", "EndReport"), "EndReport", ["0"]);
      if (data !== undefined) check(await this.body("ReportV10", "LoadDataFromQuill3", data), "LoadDataFromQuill3", ["0"]);
      for (const [name, value] of Object.entries(properties)) await this.set("ReportV10", name, value);
      check(await this.call("ReportV10", action), action, ["0"]);
      await this.waitForDialog("ReportV10", { signal });
      return { action };
    });
  }

  /**
   * A report on the V11 host control: the data (LoadDataFromQuill3 opens the template's
   * building), the template `template` ({name, kind}) built by `build`, a list of
   * [method, ...args] commands (AddTemplatePage, AddTemplateTable, ...), saved; then
   * properties and `action`, waiting until its window has closed.
   */
  reportV11({ data, template, build = [], properties = {}, action = "Print", signal } = {}) {
    return this.withLock("ReportV11", async () => {
      if (data !== undefined) await this.body("ReportV11", "LoadDataFromQuill3", data);
      if (template) await this.call("ReportV11", "CreateTemplate", template.name, template.kind ?? 0);
      for (const [method, ...args] of build) await this.call("ReportV11", method, ...args);
      if (template || build.length) await this.call("ReportV11", "SaveTemplate");
      for (const [name, value] of Object.entries(properties)) await this.set("ReportV11", name, value);
      const run = await this.call("ReportV11", action);
      await this.waitForDialog("ReportV11", { signal });
      return { action, run };
    });
  }

  /**
   * A report on the express engine: chooses `printer` (if given), hands over `data` (JSON),
   * runs `action` ("Print", "Preview", "DesignReport", "PrintEx" with `text`) on the
   * template `template`, waiting until its window has closed.
   */
  expressReport({ template, data, printer, action = "Print", text, signal } = {}) {
    return this.withLock("Express", async () => {
      if (printer !== undefined) {
        const taken = await this.call("Express", "SetPrinter", printer);
        if (taken !== "-1")
          throw new TallyReportError(`the express engine has no printer "${printer}"`, {
            kind: "engine",
            type: "Express",
            method: "SetPrinter",
            answer: taken,
          });
      }
      if (data !== undefined) await this.body("Express", "LoadDataFromJson", data);
      const args = action === "PrintEx" ? [template, text ?? ""] : [template];
      await this.call("Express", action, ...args);
      await this.waitForDialog("Express", { signal });
      return { action };
    });
  }

  /** Writes `text` on line `line` of the customer display (0 clears it first). */
  displayLine(line, text) {
    return this.call("PosDriver", "PosScreenOut", line, text);
  }

  /** Opens the POS device settings window (on a service with a desktop). */
  openPosSettings() {
    return this.call("PosDriver", "ShowPosCfg");
  }
}

// The columns and the cells of a table as texts, checked: names unique (the service would
// rename a second "Price" to "Price2") and not over `nameLimit` bytes, cells not holding
// what the command cannot carry; text widths from the data, at least `minWidth`.
function tableCells(columns, rows, { nameLimit, minWidth = 0, cellLimit = 0, where = "the table" }) {
  if (!Array.isArray(columns) || columns.length === 0)
    throw new TallyReportError(`${where} has no columns`, { kind: "argument", argument: "columns" });
  if (!Array.isArray(rows)) throw new TallyReportError(`the rows of ${where} are not a list`, { kind: "argument", argument: "rows" });
  const defs = columns.map((column) => (typeof column === "string" ? { name: column } : { ...column }));
  const seen = new Set();
  defs.forEach((column, c) => {
    const label = `the name of column ${c + 1} of ${where}`;
    if (typeof column.name !== "string" || column.name === "")
      throw new TallyReportError(`${label} is empty`, { kind: "argument", argument: label });
    checkText(column.name, label, { comma: true, limit: nameLimit });
    const key = column.name.toLowerCase();
    if (seen.has(key))
      throw new TallyReportError(`${where} has two columns named "${column.name}"`, { kind: "argument", argument: label });
    seen.add(key);
  });
  const cells = rows.map((row, r) =>
    defs.map((column, c) => {
      const value = Array.isArray(row) ? row[c] : row?.[column.name];
      if (value === undefined || value === null || value === "") return "";
      const label = `row ${r + 1}, column "${column.name}" of ${where}`;
      const text = formatArgument(value, label);
      // A column given a width keeps that many bytes (never fewer than minWidth); one without
      // is made as wide as its longest cell below, so nothing is cut.
      const limit = cellLimit || (column.width !== undefined ? Math.max(minWidth, column.width) : 0);
      // Bill cells are split at every comma; a staged cell's value is the rest of its command.
      checkText(text, label, { comma: cellLimit > 0, limit });
      return text;
    }),
  );
  if (minWidth > 0) {
    defs.forEach((column, c) => {
      let longest = 0;
      cells.forEach((row, r) => {
        const bytes = utf8Length(row[c]);
        if (bytes > MAX_TEXT_WIDTH)
          throw new TallyReportError(
            `row ${r + 1}, column "${column.name}" of ${where} is ${bytes} bytes long; a staged text column holds at most ${MAX_TEXT_WIDTH}`,
            { kind: "argument", argument: `row ${r + 1}, column "${column.name}" of ${where}` },
          );
        longest = Math.max(longest, bytes);
      });
      column.width = Math.min(MAX_TEXT_WIDTH, Math.max(minWidth, column.width ?? longest));
    });
  }
  return { columns: defs, cells };
}

// The browser's local network access permission for this page, where the Permissions API
// tells it: "loopback-network" (Chromium 146 on), "local-network-access" (142 to 145).
export async function localNetworkPermission() {
  const permissions = globalThis.navigator?.permissions;
  if (!permissions?.query) return null;
  for (const name of ["loopback-network", "local-network-access"]) {
    try {
      const status = await permissions.query({ name });
      return status.state;
    } catch {
      // This browser does not know the name.
    }
  }
  return null;
}

/**
 * What to tell a shop about `error`, in Chinese ("zh") or English ("en").
 */
export function describeError(error, language = "en") {
  const zh = language === "zh";
  const engine = ENGINE_FILES[error?.type] ?? (zh ? "打印引擎" : "the print engine");
  switch (error?.kind) {
    case "not-running":
      return zh
        ? "打印服务没有运行或没有安装：请安装 TallyReportSrv 并启动它（托盘里有打印机图标），然后重试。"
        : "The print service is not running or not installed: install TallyReportSrv and start it (a printer icon in the tray), then try again.";
    case "blocked":
      return zh
        ? "浏览器不允许此网页访问本机的打印服务：请在地址栏左侧的网站设置中允许“本地网络访问”，或请管理员用策略放行本网站。"
        : "The browser does not let this page reach the print service on this computer: allow 'local network access' in the site settings (left of the address bar), or ask your administrator to allow this site by policy.";
    case "engine-missing":
      return zh ? `打印服务旁缺少 ${engine}：请重新安装打印服务。` : `${engine} is missing beside the print service: reinstall the print service.`;
    case "version":
      return zh ? `打印服务的 ${engine} 版本过旧：请更新打印服务。(${error.message})` : `The print service's ${engine} is too old: update the print service. (${error.message})`;
    case "busy":
      return zh ? "打印服务正忙：请稍后重试。" : "The print service is busy: try again in a moment.";
    case "stopping":
      return zh ? "打印服务在处理时退出了：请检查是否已打印，再决定是否重打。" : "The print service stopped while printing: check whether it printed before printing again.";
    case "timeout":
      return zh ? "打印服务没有及时应答：请检查打印机，然后重试。" : "The print service did not answer in time: check the printer, then try again.";
    case "argument":
      return zh ? `网页给出的数据无法发送：${error.message}` : `The page's data cannot be sent: ${error.message}`;
    case "aborted":
      return zh ? "已取消。" : "Cancelled.";
    default:
      return zh ? `打印失败：${error?.message ?? error}` : `Printing failed: ${error?.message ?? error}`;
  }
}

export default TallyReport;
