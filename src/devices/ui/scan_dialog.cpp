/*
 * Shows a scanner's options as editors, writes changes back to the device and runs the scan on a
 * worker thread. An edit goes through Apply, which sets the option and queues BuildOptions to read
 * all options again and replace the editors. StartScan hands the scanner to the worker, which
 * touches no widget: pages, progress and the end of the scan are posted to the user-interface
 * thread as queued calls. The joinable worker_ is the mark of a running scan, so it must be joined
 * before options can be read or set again. SelectScanSource is a separate small dialog for
 * choosing the device.
 */
#include "devices/ui/scan_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <cmath>
#include <memory>

#include "foundation/texts.h"
#include "widgets/message_dialogs.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

// The options this dialog shows in its main part, by their well-known names.
const char* const kSource = "source";
const char* const kMode = "mode";
const char* const kResolution = "resolution";
const char* const kArea[4] = {"tl-x", "tl-y", "br-x", "br-y"};

// Options named here have their own place in the dialog, and BuildOptions leaves them out of the
// advanced list.
bool IsMainOption(const std::string& name) {
  if (name == kSource || name == kMode || name == kResolution) return true;
  for (const char* a : kArea)
    if (name == a) return true;
  return false;
}

// The unit texts must be numbered in the same order as the TScanUnit values from suPixel on:
// suPixel gives sScanUnitPixel, the unit after it the text after that.
QString UnitSuffix(TScanUnit unit) {
  if (unit == suNone) return {};
  return " " + Text(sScanUnitPixel + (unit - suPixel));
}

// Up to 10 significant digits without trailing zeros: 300.0 becomes "300" and 0.5 stays "0.5".
QString NumberText(double value) { return QString::number(value, 'g', 10); }

}  // namespace

// BuildOptions and SetBusy use the widgets made here, so they are called last.
TScanDialog::TScanDialog(TScanner& scanner, QWidget* parent) : QDialog(parent), scanner_(scanner) {
  setObjectName("ScanDialog");
  setWindowTitle(Text(sScanDialogCaption));
  auto* layout = new QVBoxLayout(this);
  device_label_ = new QLabel(this);
  layout->addWidget(device_label_);
  main_box_ = new QWidget(this);
  main_box_->setLayout(new QVBoxLayout);
  main_box_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(main_box_);
  auto* advanced_box = new QGroupBox(Text(sScanAdvancedGroup), this);
  auto* advanced_layout = new QVBoxLayout(advanced_box);
  advanced_ = new QTreeWidget(advanced_box);
  advanced_->setObjectName("AdvancedOptions");
  advanced_->setColumnCount(2);
  advanced_->setHeaderLabels({Text(sScanOptionColumn), Text(sScanValueColumn)});
  advanced_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  advanced_->setMinimumHeight(160);
  advanced_layout->addWidget(advanced_);
  layout->addWidget(advanced_box, 1);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ScanProgress");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  layout->addWidget(progress_);
  status_ = new QLabel(this);
  status_->setObjectName("ScanStatus");
  layout->addWidget(status_);
  auto* buttons = new QDialogButtonBox(this);
  scan_button_ = buttons->addButton(Text(sScanButton), QDialogButtonBox::ActionRole);
  scan_button_->setObjectName("ScanButton");
  scan_button_->setDefault(true);
  cancel_button_ = buttons->addButton(Text(sScanCancelButton), QDialogButtonBox::ActionRole);
  cancel_button_->setObjectName("CancelScanButton");
  close_button_ = buttons->addButton(Text(sScanCloseButton), QDialogButtonBox::RejectRole);
  close_button_->setObjectName("CloseButton");
  connect(scan_button_, &QPushButton::clicked, this, &TScanDialog::StartScan);
  connect(cancel_button_, &QPushButton::clicked, this, &TScanDialog::CancelScan);
  connect(close_button_, &QPushButton::clicked, this, &TScanDialog::reject);
  layout->addWidget(buttons);

  QString device = QString::fromStdString(scanner.DeviceName());
  device_label_->setText(Text(sScanDeviceLabel) + " " + device);
  BuildOptions();
  SetBusy(false);
  resize(520, 620);
}

// The worker uses this object and the scanner, so it is told to stop and joined before the members
// go. Destroying a std::thread that is still joinable would also end the program.
TScanDialog::~TScanDialog() {
  cancel_ = true;
  WaitForWorker();
}

// After the join worker_ is no longer joinable, which turns Scanning() false. A second call does
// nothing.
void TScanDialog::WaitForWorker() {
  if (worker_.joinable()) worker_.join();
}

// Searches editors_ rather than the child widgets, because editors replaced by a rebuild can live
// on until their delayed deletion.
QWidget* TScanDialog::Editor(const QString& name) const {
  for (QWidget* w : editors_)
    if (w->objectName() == name) return w;
  return nullptr;
}

// Chooses the widget by the option's type, then by its constraint, and fills it with the device's
// present value. The handlers keep their own copy of the option, since options_ is replaced on
// each rebuild while an old editor may still exist. Exceptions from reading the device end in the
// catch below, which puts a disabled empty label in the editor's place.
QWidget* TScanDialog::MakeEditor(const TScanOption& o, QWidget* parent) {
  QWidget* editor = nullptr;
  try {
    if (o.Type == sotButton) {
      auto* b = new QPushButton(Text(sScanPress), parent);
      connect(b, &QPushButton::clicked, this,
              [this, o] { Apply([this, o] { return scanner_.Press(o); }); });
      editor = b;
    } else if (o.Type == sotBool) {
      auto* c = new QCheckBox(parent);
      if (o.Readable)
        c->setChecked(!scanner_.GetValues(o).empty() && scanner_.GetValues(o)[0] != 0);
      // Connected after setChecked, so showing the present value does not write it back to the
      // device.
      connect(c, &QCheckBox::toggled, this, [this, o](bool on) {
        Apply([this, o, on] { return scanner_.SetValue(o, on ? 1 : 0); });
      });
      editor = c;
    } else if (o.Type == sotString) {
      const QString value = o.Readable ? QString::fromStdString(scanner_.GetString(o)) : QString();
      if (o.Constraint == sctStringList) {
        auto* c = new QComboBox(parent);
        for (const std::string& s : o.Strings) c->addItem(QString::fromStdString(s));
        // A value missing from the list gives index -1, which leaves the box without a choice.
        c->setCurrentIndex(c->findText(value));
        // QComboBox sends activated only for a choice by the user, not for setCurrentIndex.
        connect(c, &QComboBox::activated, this, [this, o, c](int) {
          const std::string v = c->currentText().toStdString();
          Apply([this, o, v] { return scanner_.SetString(o, v); });
        });
        editor = c;
      } else {
        auto* e = new QLineEdit(value, parent);
        connect(e, &QLineEdit::editingFinished, this, [this, o, e] {
          const std::string v = e->text().toStdString();
          // editingFinished also comes when the field merely loses focus; an unchanged text must
          // not set the option and rebuild the dialog.
          if (v != scanner_.GetString(o)) Apply([this, o, v] { return scanner_.SetString(o, v); });
        });
        editor = e;
      }
    } else if (o.Count > 1) {
      // Arrays (gamma tables and the like) are shown, not edited here.
      editor = new QLabel(QString::fromStdString(scanner_.ValueText(o)).left(60), parent);
    } else {
      // at(0) throws when the device gives no value, which leads to the disabled label below.
      const double value = o.Readable ? scanner_.GetValues(o).at(0) : 0;
      if (o.Constraint == sctWordList) {
        auto* c = new QComboBox(parent);
        for (double w : o.Words) c->addItem(NumberText(w) + UnitSuffix(o.Unit), w);
        // The values are doubles, so they are matched within a small tolerance instead of exactly.
        for (size_t i = 0; i < o.Words.size(); ++i)
          if (std::fabs(o.Words[i] - value) < 1e-9) c->setCurrentIndex(static_cast<int>(i));
        connect(c, &QComboBox::activated, this, [this, o, c](int index) {
          const double v = c->itemData(index).toDouble();
          Apply([this, o, v] { return scanner_.SetValue(o, v); });
        });
        editor = c;
      } else {
        auto* s = new QDoubleSpinBox(parent);
        // Without this, typing 300 would report 3, 30 and 300, and each would set the option and
        // replace the editor being typed in.
        s->setKeyboardTracking(false);
        s->setDecimals(o.Type == sotFixed ? 2 : 0);
        if (o.Constraint == sctRange) {
          s->setRange(o.Min, o.Max);
          if (o.Quant > 0) s->setSingleStep(o.Quant);
        } else {
          s->setRange(o.Type == sotFixed ? -32768 : INT_MIN, o.Type == sotFixed ? 32767 : INT_MAX);
        }
        s->setSuffix(UnitSuffix(o.Unit));
        s->setValue(value);
        // Connected after the range and value are set, for these can raise valueChanged too.
        connect(s, &QDoubleSpinBox::valueChanged, this,
                [this, o](double v) { Apply([this, o, v] { return scanner_.SetValue(o, v); }); });
        editor = s;
      }
    }
  } catch (const std::exception&) {
    // An option the device will not report now is shown, but not offered.
    delete editor;
    editor = new QLabel(parent);
    editor->setEnabled(false);
  }
  // Editor() finds the widget by this name.
  editor->setObjectName(QString::fromStdString(o.Name));
  editor->setToolTip(QString::fromStdString(o.Description));
  if (!o.Settable) editor->setEnabled(false);
  editors_.push_back(editor);
  return editor;
}

// A null or inactive option adds no row, so callers can pass the result of a failed search.
void TScanDialog::AddMainEditor(QFormLayout* form, const TScanOption* option, int label_id) {
  if (!option || !option->Active) return;
  QWidget* editor = MakeEditor(*option, form->parentWidget());
  auto* label = new QLabel(Text(label_id), form->parentWidget());
  label->setBuddy(editor);
  form->addRow(label, editor);
}

// Reads the options from the device and replaces all editors: the main ones, the scan area and the
// advanced list. It runs at the start, after each change and after each scan.
void TScanDialog::BuildOptions() {
  // The device belongs to the scan while it runs; the options are described again after.
  if (Scanning()) return;
  // Makes Apply ignore signals that widgets send while they are being filled or removed.
  rebuilding_ = true;
  editors_.clear();
  try {
    options_ = scanner_.Options();
  } catch (const std::exception& e) {
    // With no options the rest still runs and leaves the dialog without editors, rather than with
    // ones that no longer match the device.
    options_.clear();
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
  }
  // The pointer leads into options_ and holds only until the next rebuild. Groups are passed over,
  // and of equal names the first wins.
  auto find = [this](const char* name) -> const TScanOption* {
    for (const TScanOption& o : options_)
      if (o.Type != sotGroup && o.Name == name) return &o;
    return nullptr;
  };

  // The old editors may be the ones whose signal led here: they go once it returns.
  QLayout* box_layout = main_box_->layout();
  // takeAt hands over the layout item, which is deleted here, but not the widget it holds.
  while (QLayoutItem* item = box_layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto* main = new QWidget(main_box_);
  auto* form = new QFormLayout(main);
  form->setContentsMargins(0, 0, 0, 0);
  AddMainEditor(form, find(kSource), sScanSourceLabel);
  AddMainEditor(form, find(kMode), sScanModeLabel);
  AddMainEditor(form, find(kResolution), sScanResolutionLabel);
  box_layout->addWidget(main);

  // The old box is already due for deletion, and there may be no new one.
  area_box_ = nullptr;
  const TScanOption* area[4];
  bool any_area = false;
  for (int i = 0; i < 4; ++i) {
    area[i] = find(kArea[i]);
    if (area[i] && !area[i]->Active) area[i] = nullptr;
    any_area = any_area || area[i];
  }
  if (any_area) {
    area_box_ = new QGroupBox(Text(sScanAreaGroup), main_box_);
    auto* grid = new QGridLayout(area_box_);
    const int labels[4] = {sScanAreaLeft, sScanAreaTop, sScanAreaRight, sScanAreaBottom};
    for (int i = 0; i < 4; ++i) {
      if (!area[i]) continue;
      auto* label = new QLabel(Text(labels[i]), area_box_);
      QWidget* editor = MakeEditor(*area[i], area_box_);
      label->setBuddy(editor);
      // Two label and editor pairs to a row: left (0) goes to row 0, columns 0 and 1, top (1) to
      // row 0, columns 2 and 3, and bottom (3) to row 1, columns 2 and 3.
      grid->addWidget(label, i / 2, (i % 2) * 2);
      grid->addWidget(editor, i / 2, (i % 2) * 2 + 1);
    }
    box_layout->addWidget(area_box_);
  }

  // The editors are reached through their rows, so this has to come before clear().
  for (int i = advanced_->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* item = advanced_->topLevelItem(i);
    for (int c = 0; c < item->childCount(); ++c)
      if (QWidget* w = advanced_->itemWidget(item->child(c), 1)) w->deleteLater();
  }
  advanced_->clear();
  QTreeWidgetItem* group = nullptr;
  // A group option opens a heading, and the options after it belong there until the next group.
  for (const TScanOption& o : options_) {
    if (o.Type == sotGroup) {
      group = new QTreeWidgetItem(advanced_, {QString::fromStdString(o.Title)});
      QFont bold = group->font(0);
      bold.setBold(true);
      group->setFont(0, bold);
      group->setFirstColumnSpanned(true);
      continue;
    }
    if (!o.Active || IsMainOption(o.Name)) continue;
    // Options that come before the first group are put under a heading without a title.
    if (!group) group = new QTreeWidgetItem(advanced_, {QString()});
    auto* item = new QTreeWidgetItem(group, {QString::fromStdString(o.Title)});
    item->setToolTip(0, QString::fromStdString(o.Description));
    advanced_->setItemWidget(item, 1, MakeEditor(o, advanced_));
  }
  // Removes headings left without rows, for example when all their options are inactive or shown
  // above. It counts down because taking an item shifts the ones after it.
  for (int i = advanced_->topLevelItemCount() - 1; i >= 0; --i)
    if (advanced_->topLevelItem(i)->childCount() == 0) delete advanced_->takeTopLevelItem(i);
  advanced_->expandAll();
  rebuilding_ = false;
}

// The result of set is not used: the rebuild follows success and failure alike, so a refused value
// gives way to the one the device holds.
void TScanDialog::Apply(const std::function<bool()>& set) {
  if (rebuilding_ || Scanning()) return;
  try {
    set();
  } catch (const std::exception& e) {
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
  }
  // Options depend on each other and the device may round a value: show them as they are
  // now, once the editor that changed has finished its signal.
  QMetaObject::invokeMethod(this, &TScanDialog::BuildOptions, Qt::QueuedConnection);
}

// Locks the editors while the worker has the scanner. The Close button stays enabled, as reject
// can stop a running scan.
void TScanDialog::SetBusy(bool busy) {
  scan_button_->setEnabled(!busy);
  cancel_button_->setEnabled(busy);
  main_box_->setEnabled(!busy);
  advanced_->setEnabled(!busy);
  if (!busy) {
    progress_->setRange(0, 100);
    progress_->setValue(0);
  }
}

void TScanDialog::Progress(int percent) {
  // Reports still queued when reject has joined the worker arrive after the scan and are dropped.
  if (!Scanning()) return;
  if (percent < 0) {
    progress_->setRange(0, 0);  // length unknown: a busy bar
  } else {
    progress_->setRange(0, 100);
    progress_->setValue(percent);
  }
}

// The cancel flag must be cleared before the thread starts, or a cancel from an earlier try would
// stop this one. pages_ is not reset and counts on over several tries.
void TScanDialog::StartScan() {
  if (Scanning()) return;
  cancel_ = false;
  page_under_way_ = 1;
  SetBusy(true);
  status_->setText(QString::fromStdString(FmtLoadStr(sScanReadingPage, page_under_way_)));
  // Queued calls do not make the worker wait, so the user-interface thread can block in a join
  // without a deadlock. They arrive in the order posted, with ScanFinished last.
  worker_ = std::thread([this] {
    bool completed = false;
    QString error;
    try {
      completed = scanner_.Scan(
          [this](TLinearBitmap& page) {
            // The page has to outlive this callback, so its contents move into a shared object
            // that the queued call keeps alive.
            auto shared = std::make_shared<TLinearBitmap>(std::move(page));
            // Pages are opened by the user-interface thread, in the order they came.
            QMetaObject::invokeMethod(
                this,
                [this, shared] {
                  ++pages_;
                  ++page_under_way_;
                  status_->setText(
                      QString::fromStdString(FmtLoadStr(sScanReadingPage, page_under_way_)));
                  // An error in OnPage is reported here and does not stop the scan; the page is
                  // already counted.
                  try {
                    if (OnPage) OnPage(*shared);
                  } catch (const std::exception& e) {
                    HandleException(e);
                  }
                },
                Qt::QueuedConnection);
          },
          [this](int percent) {
            QMetaObject::invokeMethod(
                this, [this, percent] { Progress(percent); }, Qt::QueuedConnection);
          },
          cancel_);
    } catch (const std::exception& e) {
      // An exception leaving the thread function would end the program, so its text travels to
      // ScanFinished instead.
      error = QString::fromUtf8(e.what());
    }
    QMetaObject::invokeMethod(
        this, [this, completed, error] { ScanFinished(completed, error); }, Qt::QueuedConnection);
  });
}

// Only raises the flag; the dialog stays busy until the worker returns and ScanFinished runs.
void TScanDialog::CancelScan() { cancel_ = true; }

void TScanDialog::ScanFinished(bool completed, const QString& error) {
  // Joined first, because BuildOptions returns at once while Scanning() is true.
  WaitForWorker();
  SetBusy(false);
  BuildOptions();
  if (!error.isEmpty()) {
    status_->clear();
    MessageDlg(FormatErrorText(error), mtError, mbOK);
  } else if (!completed) {
    status_->setText(Text(sScanCancelled));
  } else {
    status_->setText(QString::fromStdString(FmtLoadStr(sScanPagesDone, pages_)));
    accept();
  }
}

// Closing during a scan cancels it and blocks until the worker has returned. By then its calls are
// all posted, so one pass over the posted events delivers them before the dialog closes.
void TScanDialog::reject() {
  if (Scanning()) {
    cancel_ = true;
    WaitForWorker();
    // Pages completed before the cancel still arrive, then the end of the scan.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
  QDialog::reject();
}

// Closing the window takes the same path as the Close button, including the stop of a running
// scan.
void TScanDialog::closeEvent(QCloseEvent* event) {
  reject();
  event->accept();
}

// Runs a modal list of the devices. With an empty list the label says that none was found and OK
// is disabled.
QString SelectScanSource(const std::vector<TScanDevice>& devices, const QString& current,
                         QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName("SelectSourceDialog");
  dialog.setWindowTitle(Text(sScanSelectCaption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label =
      new QLabel(devices.empty() ? Text(sScanNoneFound) : Text(sScanSelectLabel), &dialog);
  layout->addWidget(label);
  auto* list = new QListWidget(&dialog);
  list->setObjectName("SourceList");
  label->setBuddy(list);
  for (const TScanDevice& d : devices) {
    const QString name = QString::fromStdString(d.Name);
    auto* item = new QListWidgetItem(
        QString::fromStdString(d.Vendor + " " + d.Model) + " (" + name + ")", list);
    // The shown text also holds vendor and model, so the bare name is stored apart as the answer.
    item->setData(Qt::UserRole, name);
    // The first device is chosen as it is added, and a later one named current takes over. Without
    // a match the first stays chosen.
    if (name == current || list->count() == 1) list->setCurrentItem(item);
  }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!devices.empty());
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return {};
  return list->currentItem()->data(Qt::UserRole).toString();
}

}  // namespace tweenix
