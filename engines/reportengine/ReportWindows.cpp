#include "ReportWindows.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <condition_variable>
#include <mutex>

#include "PdfOutput.h"
#include "PrintLog.h"
#include "QtRuntime.h"
#include "ReportError.h"
#include "ReportSettings.h"

namespace reportengine {

namespace {

// How a window's end reaches the thread that waits for it. The window finishes it when it
// goes (or the application quits under it), exactly once.
template <typename T>
class TEnding {
 public:
  void Finish(T value) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Done) return;
      Done = true;
      Value = std::move(value);
    }
    Ended.notify_all();
  }
  T Wait() {
    std::unique_lock<std::mutex> lock(Lock);
    Ended.wait(lock, [this] { return Done; });
    return Value;
  }

 private:
  std::mutex Lock;
  std::condition_variable Ended;
  bool Done = false;
  T Value{};
};

template <typename T>
using TEndingPtr = std::shared_ptr<TEnding<T>>;

// Makes the window with `make` on the application's thread, finishes `ending` with
// `onQuit` if the application quits first, and waits for the end.
template <typename T>
T ShowAndWait(const std::function<QObject*(const TEndingPtr<T>&)>& make, T onQuit) {
  auto ending = std::make_shared<TEnding<T>>();
  bool made = false;
  printkit::RunOnGuiThread([&] {
    QObject* window = make(ending);
    if (window == nullptr) return;
    made = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window,
                     [ending, onQuit] { ending->Finish(onQuit); });
  });
  if (!made) return onQuit;
  return ending->Wait();
}

QString Text(bool english, const char* chinese, const char* englishText) {
  return english ? QString::fromUtf8(englishText) : QString::fromUtf8(chinese);
}

constexpr double ScreenDpi = 96;

// The preview: one page at a time at the chosen zoom, rendered when it is shown (a report
// of thousands of pages costs one page of memory).
class TPreviewWindow : public QWidget {
 public:
  TPreviewWindow(std::shared_ptr<TReportJob> job, TPreviewButtons buttons, TEndingPtr<std::optional<TPreviewEnd>> ending)
      : Job(std::move(job)), Buttons(std::move(buttons)), Ending(std::move(ending)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(Buttons.Title));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    const bool english = Buttons.English;
    auto* previous = new QPushButton(Text(english, "上一页", "Previous"), this);
    auto* next = new QPushButton(Text(english, "下一页", "Next"), this);
    PageLabel = new QLabel(this);
    Zoom = new QComboBox(this);
    for (const int percent : {50, 75, 100, 150, 200}) Zoom->addItem(QString::number(percent) + "%", percent);
    Zoom->setCurrentIndex(1);
    auto* pageSetup = new QPushButton(Text(english, "页面设置", "Page setup"), this);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(PageLabel);
    bar->addWidget(Zoom);
    bar->addWidget(pageSetup);
    bar->addStretch();
    if (Buttons.Print) {
      auto* print = new QPushButton(Text(english, "打印", "Print"), this);
      print->setObjectName("print");
      connect(print, &QPushButton::clicked, this, [this] { EndWith(TPreviewEnd::Print); });
      bar->addWidget(print);
    }
    if (Buttons.Export) {
      auto* exportButton = new QPushButton(Text(english, "导出", "Export"), this);
      exportButton->setObjectName("export");
      connect(exportButton, &QPushButton::clicked, this, [this] { EndWith(TPreviewEnd::Export); });
      bar->addWidget(exportButton);
    }
    auto* close = new QPushButton(Text(english, "关闭", "Close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    bar->addWidget(close);
    layout->addLayout(bar);
    if (!Buttons.Refusal.empty()) {
      auto* refusal = new QLabel(QString::fromStdString(Buttons.Refusal), this);
      refusal->setStyleSheet("color: #b00000");
      layout->addWidget(refusal);
    }
    Page = new QLabel(this);
    Page->setAlignment(Qt::AlignCenter);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(Page);
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Dark);
    layout->addWidget(scroll, 1);
    connect(previous, &QPushButton::clicked, this, [this] { Turn(-1); });
    connect(next, &QPushButton::clicked, this, [this] { Turn(+1); });
    connect(Zoom, &QComboBox::currentIndexChanged, this, [this] { ShowPage(); });
    connect(pageSetup, &QPushButton::clicked, this, [this] { AskPageSetup(); });
    resize(900, 760);
    ShowPage();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    Ending->Finish(Result);
    QWidget::closeEvent(event);
  }

 private:
  void EndWith(TPreviewEnd end) {
    Result = end;
    close();
  }

  void Turn(int step) {
    const int wanted = Number + step;
    if (wanted < 1 || (Pages > 0 && wanted > Pages)) return;
    Number = wanted;
    ShowPage();
  }

  void ShowPage() {
    const double dpi = ScreenDpi * Zoom->currentData().toInt() / 100.0;
    const report::TPageSetup& setup = Job->Template.Page;
    QImage image(static_cast<int>(setup.PrintedWidthMm() / 25.4 * dpi), static_cast<int>(setup.PrintedHeightMm() / 25.4 * dpi),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254));
    image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    report::TRenderOptions options;
    options.FirstPage = Number;
    options.LastPage = Number;
    try {
      Pages = report::RenderPages(Job->Template, Job->Data, painter, [] { return false; }, options).Pages;
    } catch (const report::TReportError& error) {
      printkit::Log(Job->Engine.c_str(), std::string("the preview cannot show a page: ") + error.what());
    }
    painter.end();
    Page->setPixmap(QPixmap::fromImage(image));
    PageLabel->setText(Buttons.English ? QString("Page %1 of %2").arg(Number).arg(Pages)
                                       : QString::fromUtf8("第 %1 页，共 %2 页").arg(Number).arg(Pages));
  }

  void AskPageSetup() {
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Text(Buttons.English, "页面设置", "Page setup"));
    auto* form = new QFormLayout(dialog);
    auto* paper = new QComboBox(dialog);
    for (const char* name : {"A4", "A5", "Letter"}) paper->addItem(name);
    auto* orientation = new QComboBox(dialog);
    orientation->addItem(Text(Buttons.English, "纵向", "Portrait"));
    orientation->addItem(Text(Buttons.English, "横向", "Landscape"));
    orientation->setCurrentIndex(Job->Template.Page.Landscape ? 1 : 0);
    form->addRow(Text(Buttons.English, "纸张", "Paper"), paper);
    form->addRow(Text(Buttons.English, "方向", "Orientation"), orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, paper, orientation] {
      report::TPageSetup page = PaperPage(paper->currentText().toStdString());
      page.MarginsMm = Job->Template.Page.MarginsMm;
      page.Landscape = orientation->currentIndex() == 1;
      Job->Template.Page = page;
      Number = 1;
      ShowPage();
    });
    dialog->open();  // window-modal, without a nested loop
  }

  std::shared_ptr<TReportJob> Job;
  TPreviewButtons Buttons;
  TEndingPtr<std::optional<TPreviewEnd>> Ending;
  std::optional<TPreviewEnd> Result = TPreviewEnd::Closed;
  QLabel* Page = nullptr;
  QLabel* PageLabel = nullptr;
  QComboBox* Zoom = nullptr;
  int Number = 1;
  int Pages = 0;
};

}  // namespace

bool HasDisplay() { return printkit::CanShowWindows(); }

std::optional<TPreviewEnd> ShowPreview(const std::shared_ptr<TReportJob>& job, const TPreviewButtons& buttons) {
  if (!HasDisplay()) return std::nullopt;
  return ShowAndWait<std::optional<TPreviewEnd>>(
      [&](const TEndingPtr<std::optional<TPreviewEnd>>& ending) -> QObject* {
        auto* window = new TPreviewWindow(job, buttons, ending);
        window->show();
        window->raise();
        window->activateWindow();
        return window;
      },
      TPreviewEnd::Closed);
}

std::optional<TPrinterChoice> AskPrinter(const std::string& title, const std::string& preferred, bool english) {
  if (!HasDisplay()) return std::nullopt;
  return ShowAndWait<std::optional<TPrinterChoice>>(
      [&](const TEndingPtr<std::optional<TPrinterChoice>>& ending) -> QObject* {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        if (!preferred.empty()) printer->setPrinterName(QString::fromStdString(preferred));
        auto* dialog = new QPrintDialog(printer.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QString::fromStdString(title) + " - " + Text(english, "打印", "Print"));
        QObject::connect(dialog, &QDialog::finished, [ending, printer](int result) {
          if (result != QDialog::Accepted) {
            ending->Finish(std::nullopt);
            return;
          }
          TPrinterChoice choice;
          choice.Copies = printer->copyCount() > 0 ? printer->copyCount() : 1;
          if (printer->outputFormat() == QPrinter::PdfFormat || printer->printerName().isEmpty())
            choice.Target = "file:" + printer->outputFileName().toStdString();
          else
            choice.Target = "cups:" + printer->printerName().toStdString();
          ending->Finish(choice);
        });
        QObject::connect(dialog, &QObject::destroyed, [ending] { ending->Finish(std::nullopt); });
        dialog->open();
        return dialog;
      },
      std::nullopt);
}

std::optional<TExportChoice> AskExport(const std::string& title, const std::string& folder,
                                       std::optional<TExportFormat> format, bool english) {
  if (!HasDisplay()) return std::nullopt;
  return ShowAndWait<std::optional<TExportChoice>>(
      [&](const TEndingPtr<std::optional<TExportChoice>>& ending) -> QObject* {
        auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title) + " - " + Text(english, "导出", "Export"),
                                       QString::fromStdString(folder));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        const QStringList filters{"PDF (*.pdf)", Text(english, "Excel 工作簿 (*.xlsx)", "Excel workbook (*.xlsx)"),
                                  "CSV (*.csv)"};
        dialog->setNameFilters(filters);
        const TExportFormat first = format.value_or(TExportFormat::Pdf);
        dialog->selectNameFilter(filters[first == TExportFormat::Xlsx ? 1 : first == TExportFormat::Csv ? 2 : 0]);
        dialog->selectFile(QString::fromStdString(title) + ExtensionOf(first));
        QObject::connect(dialog, &QFileDialog::fileSelected, [ending, dialog, filters](const QString& file) {
          const int filter = static_cast<int>(filters.indexOf(dialog->selectedNameFilter()));
          const TExportFormat chosen = filter == 1 ? TExportFormat::Xlsx : filter == 2 ? TExportFormat::Csv : TExportFormat::Pdf;
          const QString extension = QString::fromLatin1(ExtensionOf(chosen));
          const QString path = file.endsWith(extension, Qt::CaseInsensitive) ? file : file + extension;
          ending->Finish(TExportChoice{chosen, path.toStdString()});
        });
        QObject::connect(dialog, &QObject::destroyed, [ending] { ending->Finish(std::nullopt); });
        dialog->open();
        return dialog;
      },
      std::nullopt);
}

bool ShowMessage(const std::string& title, const std::string& message) {
  if (!HasDisplay()) return false;
  return ShowAndWait<bool>(
      [&](const TEndingPtr<bool>& ending) -> QObject* {
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(message),
                                    QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QObject::destroyed, [ending] { ending->Finish(true); });
        box->open();
        return box;
      },
      true);
}

}  // namespace reportengine
