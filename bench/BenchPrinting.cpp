// The real engines' output paths: 1,000 labels with QR codes drawn to PDF, and a receipt of
// 1,000 detail lines laid out and written as ESC/POS, each beside the same data written as
// a plain binary packet (the cheapest thing the engine could do with it), measured in the
// same run; with the output size and the peak memory of the process. Then the peak memory
// over the copy count of one label, and reading a large printing.ini.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BillLayout.h"
#include "EscPos.h"
#include "LabelOutput.h"
#include "LabelStyle.h"
#include "PrintSettings.h"
#include "QtRuntime.h"
#include "dataset/ClientDataSet.h"
#include "support/TablePacket.h"

namespace {

constexpr int Count = 1000;

double PeakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Report(const char* what, double seconds, double plainSeconds, size_t bytes) {
  std::printf("%-46s %8.3f s   plain packet %8.4f s   ratio %7.0fx   output %7.1f KB   peak RSS %6.1f MB\n", what, seconds,
              plainSeconds, seconds / plainSeconds, static_cast<double>(bytes) / 1024.0, PeakMegabytes());
}

// The document's size, spooled or in memory.
size_t JobSize(const printkit::TJob& job) {
  return job.Spool ? static_cast<size_t>(std::filesystem::file_size(job.Spool->Path())) : job.Bytes.size();
}

printkit::TLabelStyle QrStyle() {
  printkit::TLabelStyle style;
  style.Name = "bench";
  printkit::TLabelField name;
  name.Text = "[品名]";
  name.Box = {2, 2, 56, 6};
  printkit::TLabelField code;
  code.Barcode = true;
  code.Symbology = "qr";
  code.Text = "[品名] [条码]";
  code.Box = {20, 10, 25, 25};
  style.Fields = {name, code};
  return style;
}

void Labels() {
  printkit::TLabelData data;
  data.Columns = {"品名", "条码"};
  for (int i = 0; i < Count; ++i) data.Rows.push_back({"商品" + std::to_string(i), "QR-" + std::to_string(100000 + i)});
  const printkit::TLabelStyle style = QrStyle();
  size_t bytes = 0;
  const double seconds = trs::bench::BestSeconds(3, [&] { bytes = JobSize(printkit::LabelJob(style, data, 1, 1)); });
  const double plain = trs::bench::BestSeconds(3, [&] { trs::test::TablePacket(data.Columns, data.Rows); });
  Report("1,000 labels with QR codes to PDF", seconds, plain, bytes);
}

void Receipt() {
  const std::vector<std::string> columns = {"品名", "数量", "金额"};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < Count; ++i)
    rows.push_back({"商品名称较长的一行 " + std::to_string(i), std::to_string(i % 9 + 1), std::to_string(i) + ".50"});
  trs::TClientDataSet head, detail;
  head.SetData(trs::test::TablePacket({"单号"}, {{"NO.0001"}}));
  detail.SetData(trs::test::TablePacket(columns, rows));
  const printkit::TBillLayout layout{"销售单", std::nullopt, {}, {}, {"谢谢惠顾"}};
  size_t bytes = 0;
  const double seconds = trs::bench::BestSeconds(5, [&] {
    const printkit::TReceipt receipt = printkit::RenderBill(layout, {&head, {&detail}, &head}, 48, printkit::TCut::Partial);
    bytes = printkit::EscPosReceipt(receipt, "GB18030").size();
  });
  const double plain = trs::bench::BestSeconds(5, [&] { trs::test::TablePacket(columns, rows); });
  Report("receipt of 1,000 detail lines to ESC/POS", seconds, plain, bytes);
}

// A printing.ini of 100,000 keys: its first read (the parse), then a job's read of the
// unchanged file (the reused parse), beside reading the file's bytes alone.
void LargeSettings() {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("trs-bench-printing-" + std::to_string(::getpid()) + ".ini");
  {
    std::ofstream out(file);
    out << "[receipt]\n";
    for (int i = 0; i < 100 * Count; ++i) out << "key" << i << "=value " << i << "\n";
  }
  ::setenv("TALLYREPORTSRV_PRINTING_INI", file.c_str(), 1);
  const double bytes = trs::bench::BestSeconds(1, [&] {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
  });
  std::string value;
  const double first = trs::bench::BestSeconds(1, [&] { value = printkit::TPrintSettings::Current().Text("receipt", "key99999"); });
  const double again = trs::bench::BestSeconds(3, [&] { value = printkit::TPrintSettings::Current().Text("receipt", "key99999"); });
  std::printf("printing.ini of 100,000 keys: parse %8.3f s   unchanged %8.6f s   file bytes alone %8.4f s   (%s)\n", first,
              again, bytes, value.c_str());
  ::unsetenv("TALLYREPORTSRV_PRINTING_INI");
  std::filesystem::remove(file);
}

// Copies of one label: the PDF is spooled as it is drawn, so the peak memory after ten times
// the copies should stay where it was (the reference is the smaller run, measured first).
void LabelCopies() {
  const printkit::TLabelStyle style = QrStyle();
  const printkit::TLabelData data{{"品名", "条码"}, {{"商品", "QR-100000"}}};
  for (const int copies : {Count, 10 * Count}) {
    size_t bytes = 0;
    const double seconds = trs::bench::BestSeconds(1, [&] { bytes = JobSize(printkit::LabelJob(style, data, copies, 1)); });
    std::printf("%6d copies of one label to PDF %17.3f s   output %9.1f KB   peak RSS %6.1f MB\n", copies, seconds,
                static_cast<double>(bytes) / 1024.0, PeakMegabytes());
  }
}

}  // namespace

int main() {
  printkit::EnsureGuiApplication();
  LabelCopies();
  Labels();
  Receipt();
  LargeSettings();
  return 0;
}
