// The demo page: one panel per kind of print, every request and answer in the log pane.
// Open it from any local web server that serves clients/js/ (the page imports the client
// from ../tallyreport.js); ?port=N talks to a service on another port than 8086.
import { CLIENT_VERSION, ENGINE_FILES, TallyReport, TYPES, describeError } from "../tallyreport.js";

const $ = (selector, root = document) => root.querySelector(selector);
const log = $("#log");

function addLogLine(text, className) {
  const item = document.createElement("li");
  item.textContent = text;
  if (className) item.className = className;
  log.append(item);
  log.scrollTop = log.scrollHeight;
  return item;
}

function describeRequest({ type, method, set, get }) {
  return [type && `type=${type}`, method && `Method=${method}`, set && `Set=${set}`, get && `Get=${get}`]
    .filter(Boolean)
    .join("&");
}

// Every request of the client, with its answer or failure.
function logRequest(entry) {
  const request = describeRequest(entry);
  const shown = request.length > 160 ? request.slice(0, 160) + "…" : request;
  if (entry.error) addLogLine(`${shown} → ${entry.status || "—"} ${entry.error.message}`, "error");
  else addLogLine(`${shown} → ${JSON.stringify(entry.answer)}`);
}

const params = new URLSearchParams(location.search);
$("#port").value = params.get("port") ?? "8086";
let client = makeClient();

function makeClient() {
  return new TallyReport({
    host: params.get("host") ?? "127.0.0.1",
    port: Number($("#port").value),
    onRequest: logRequest,
  });
}

async function refreshStatus() {
  const status = $("#status");
  const advice = $("#advice");
  status.dataset.state = "checking";
  status.textContent = "正在检查… / Checking…";
  advice.textContent = "";
  const state = await client.running();
  if (!state.running) {
    status.dataset.state = state.state;
    status.textContent = `未连接 / Not connected (${state.state})`;
    advice.textContent = `${describeError(state.error, "zh")} ${describeError(state.error, "en")}`;
    $("#engines tbody").replaceChildren();
    return;
  }
  status.dataset.state = "running";
  status.textContent = `运行中 / Running on ${client.baseUrl} — 客户端 / client ${CLIENT_VERSION}`;
  const versions = await client.version();
  const rows = TYPES.map((type) => {
    const row = document.createElement("tr");
    row.dataset.type = type;
    const version = versions.engines[type];
    for (const text of [type, ENGINE_FILES[type], version ?? "未找到 / not found"]) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    return row;
  });
  $("#engines tbody").replaceChildren(...rows);
  if (versions.engines.Barcode) {
    const names = await client.call("Barcode", "GetStyleNames");
    const select = $('#label-panel [name="style"]');
    select.replaceChildren(select.options[0]);
    for (const name of names.split(/\r?\n/).filter(Boolean)) select.append(new Option(name, name));
  }
}

const value = (panel, name) => $(`[name="${name}"]`, panel).value;

// Each panel's action: resolves to the text shown as its result.
const actions = {
  async label(panel) {
    const copies = Number(value(panel, "copies"));
    const { file } = await client.printLabels([[value(panel, "code"), value(panel, "name")]], value(panel, "style") || null, {
      columns: ["Code", "Name"],
      copies,
      fileName: "demo-labels.cds",
    });
    return `标签已打印 / label printed (${file})`;
  },
  async bill(panel) {
    const items = value(panel, "items")
      .split("\n")
      .map((line) => line.trim())
      .filter(Boolean)
      .map((line) => line.split(/\s*,\s*/));
    await client.printBill(
      [
        { name: "head", columns: ["BillNo", "Date"], rows: [[value(panel, "billNo"), new Date().toISOString().slice(0, 10)]] },
        { name: "items", columns: ["Item", "Qty", "Amount"], rows: items },
      ],
      { layout: "Test" },
    );
    return "账单已打印 / bill printed";
  },
  async v10(panel) {
    await client.reportV10({
      template: value(panel, "template"),
      option: 1,
      lines: [{ height: 8, cells: [["[品名]", 60, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, -1, 0], ["[数量]", 30, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, -1, 1]] }],
      data: { tables: { 主表: [{ 单号: "NO.1", 样式编号: -1, 样式名称: value(panel, "template") }], 明细: [{ 品名: "绿茶", 数量: 2 }] } },
      properties: { AllowPrint: 1 },
      action: "Print",
    });
    return "V10 报表已结束 / V10 report done";
  },
  async v11(panel) {
    const { run } = await client.reportV11({
      data: { tables: { 主表: [{ 单号: "NO.1" }], 明细: [{ 品名: "绿茶", 数量: 2 }] } },
      template: { name: value(panel, "template"), kind: 0 },
      build: [
        ["AddTemplatePage"],
        ["AddTemplateTable", 0],
        ["AddTemplateTableRow", 0, 0],
        ["AddTemplateTableCell", 0, 0, 0, "品名", 80, 0],
        ["AddTemplateTableCell", 0, 0, 0, "[明细.品名]", 80, 0],
      ],
      properties: { QuickPrint: 1 },
      action: "Print",
    });
    return `V11 报表已结束 / V11 report done (run ${run})`;
  },
  async express(panel) {
    const template = value(panel, "template");
    // The express engine prints the templates it has: a list of the data's fields is made
    // the first time (CreateNewTemplate answers 0 once it exists).
    await client.call("Express", "Set_DataFields", "名称;数量");
    await client.call("Express", "CreateNewTemplate", template, "");
    await client.expressReport({ template, data: [{ 名称: "绿茶", 数量: 2 }], action: "Print" });
    return "快递单已结束 / express report done";
  },
  async "pos-open"() {
    await client.openPosSettings();
    return "设置窗口已打开 / settings opened";
  },
  async "pos-wait"(panel) {
    panel.waiting?.abort();
    panel.waiting = new AbortController();
    await client.waitForDialog("PosDriver", { signal: panel.waiting.signal });
    return "设置窗口已关闭 / settings closed";
  },
  async "pos-cancel"(panel) {
    panel.waiting?.abort();
    return "已停止等待 / stopped waiting";
  },
  async display(panel) {
    await client.displayLine(Number(value(panel, "line")), value(panel, "text"));
    return "已发送 / sent";
  },
};

document.addEventListener("click", async (event) => {
  const button = event.target.closest("button[data-action]");
  if (!button) return;
  const panel = button.closest(".panel");
  const action = button.dataset.action;
  panel.dataset.busy = "";
  try {
    const result = await actions[action](panel);
    addLogLine(`✔ ${result}`, "result").dataset.action = action;
  } catch (error) {
    addLogLine(`✘ ${describeError(error, "zh")} / ${describeError(error, "en")}`, "error").dataset.action = action;
  } finally {
    delete panel.dataset.busy;
  }
});

$("#address").addEventListener("submit", (event) => {
  event.preventDefault();
  client = makeClient();
  refreshStatus();
});
$("#clear-log").addEventListener("click", () => log.replaceChildren());

refreshStatus();
