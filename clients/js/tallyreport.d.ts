// Types of the TallyReportSrv client (tallyreport.js).

export declare const CLIENT_VERSION: string;

export type RequestType = "ReportV10" | "ReportV11" | "Express" | "Barcode" | "BillPrint" | "PosDriver";
export declare const TYPES: readonly RequestType[];
/** The library each type loads. */
export declare const ENGINE_FILES: Readonly<Record<RequestType, string>>;

/** A value the drivers read: text, a number (integers, reals with "."), a boolean (1 or 0). */
export type Argument = string | number | boolean | bigint;

export type ErrorKind =
  | "not-running"
  | "blocked"
  | "server"
  | "timeout"
  | "busy"
  | "stopping"
  | "http"
  | "argument"
  | "engine-missing"
  | "engine"
  | "version"
  | "aborted"
  | "unexpected";

export type PermissionState = "granted" | "denied" | "prompt";

export declare class TallyReportError extends Error {
  constructor(message: string, details?: Partial<Omit<TallyReportError, "message" | "name">> & { cause?: unknown });
  readonly name: "TallyReportError";
  /** What went wrong; see the module's comment for each kind. */
  readonly kind: ErrorKind;
  /** The HTTP status, 0 when there was no answer. */
  readonly status: number;
  readonly type?: string;
  readonly method?: string;
  /** The argument refused (kind "argument"). */
  readonly argument?: string;
  /** The service's answer text. */
  readonly answer?: string;
  /** The browser's local network access permission when the request failed, if it tells. */
  readonly permission?: PermissionState | null;
}

export interface RequestLogEntry {
  type?: string;
  method?: string;
  set?: string;
  get?: string;
  status: number;
  answer?: string;
  error?: TallyReportError;
  ms: number;
}

export interface TallyReportOptions {
  /** The service's address, 127.0.0.1 by default. */
  host?: string;
  /** Its port, 8086 by default. */
  port?: number;
  /** How long one request may take, 60,000 ms by default. */
  timeoutMs?: number;
  /** Requests a helper keeps in flight at once (6). */
  inFlight?: number;
  /** How often a "Server busy" answer is retried (4). */
  retries?: number;
  /** The first retry's delay in ms, doubled each time (100). */
  retryDelayMs?: number;
  fetch?: typeof fetch;
  /** Called after every request with what was sent and answered. */
  onRequest?: (entry: RequestLogEntry) => void;
}

export type RunningState =
  | { running: true; printing: boolean; permission: PermissionState | null }
  | {
      running: false;
      state: "not-running" | "blocked" | "timeout" | "unexpected" | ErrorKind;
      permission: PermissionState | null;
      error: TallyReportError;
    };

export interface Versions {
  client: string;
  /** Each engine's file version, null where its library is not beside the service. */
  engines: Record<RequestType, string | null>;
}

export type Column = string | { name: string; width?: number };
export type Row = Argument[] | Record<string, Argument | null | undefined>;

export interface BillTable {
  name?: string;
  columns: Column[];
  rows: Row[];
}

export interface WaitOptions {
  signal?: AbortSignal;
  intervalMs?: number;
  maxIntervalMs?: number;
  /** Give up after this long (0: never). */
  timeoutMs?: number;
}

export interface ReportV10Line {
  height?: number;
  /** Each cell: its text and 14 integers, as AddCell takes them. */
  cells: Argument[][];
}

export declare class TallyReport {
  constructor(options?: TallyReportOptions);
  readonly host: string;
  readonly port: number;
  readonly baseUrl: string;
  readonly targetAddressSpace: "loopback" | "local" | undefined;

  request(
    query: { type?: string; method?: string; set?: string; get?: string; body?: string },
    options?: { signal?: AbortSignal; timeoutMs?: number },
  ): Promise<string>;
  call(type: RequestType | "", method: string, ...args: Argument[]): Promise<string>;
  get(type: RequestType | "", name: string): Promise<string>;
  set(type: RequestType | "", name: string, value: Argument): Promise<string>;
  body(type: RequestType | "", method: "LoadDataFromQuill3" | "LoadDataFromJson" | "setproducttag" | string, text: string | object): Promise<string>;

  engineVersion(type: RequestType): Promise<string | null>;
  version(): Promise<Versions>;
  running(options?: { timeoutMs?: number }): Promise<RunningState>;

  withLock<T>(type: RequestType, work: () => Promise<T>): Promise<T>;
  stageTable(type: RequestType, fileName: string, columns: Column[], rows: Row[]): Promise<string>;
  stageBill(tables: BillTable[]): Promise<number>;
  waitForDialog(type: RequestType, options?: WaitOptions): Promise<void>;

  printLabels(
    rows: Row[],
    style?: string | null,
    options?: { columns?: Column[]; copies?: number; startPosition?: number; fileName?: string },
  ): Promise<{ file: string }>;
  printBill(tables: BillTable[], options?: { layout?: string; preview?: boolean; signal?: AbortSignal }): Promise<{ tables: number }>;
  reportV10(options: {
    template?: string;
    option?: number;
    lines?: ReportV10Line[];
    data?: string | object;
    properties?: Record<string, Argument>;
    action?: "Print" | "PrintWithoutDialog" | "Preview" | "Design" | "ExportData" | "Execute";
    signal?: AbortSignal;
  }): Promise<{ action: string }>;
  reportV11(options: {
    data?: string | object;
    template?: { name: string; kind?: number };
    build?: [string, ...Argument[]][];
    properties?: Record<string, Argument>;
    action?: "Print" | "PrintWithoutDialog" | "Preview" | "Design" | "Execute";
    signal?: AbortSignal;
  }): Promise<{ action: string; run: string }>;
  expressReport(options: {
    template: string;
    data?: string | object;
    printer?: string;
    action?: "Print" | "PrintEx" | "Preview" | "DesignReport";
    text?: string;
    signal?: AbortSignal;
  }): Promise<{ action: string }>;
  displayLine(line: number, text: string): Promise<string>;
  openPosSettings(): Promise<string>;
}

export declare function formatArgument(value: Argument, where?: string): string;
export declare function formatArguments(type: string, method: string, args: Argument[], labels?: string[]): string;
export declare function compareVersions(a: string, b: string): -1 | 0 | 1;
export declare function localNetworkPermission(): Promise<PermissionState | null>;
export declare function describeError(error: unknown, language?: "en" | "zh"): string;

export default TallyReport;
