#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "devices/scanner.h"

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tweenix {

// The device dialog of an acquisition: the options users need (source, mode, resolution,
// scan area), the rest of the device's options in an advanced list, and the scan itself,
// read on a thread of its own with its progress shown and a working Cancel. Each complete
// page goes to OnPage on the user-interface thread. A finished scan closes the dialog
// (accepted); a cancelled or failed one leaves it open for another try.
class TScanDialog : public QDialog {
  Q_OBJECT
 public:
  TScanDialog(TScanner& scanner, QWidget* parent = nullptr);
  ~TScanDialog() override;

  std::function<void(TLinearBitmap& Page)> OnPage;

  void StartScan();
  void CancelScan();
  bool Scanning() const { return worker_.joinable(); }
  int PagesDelivered() const { return pages_; }

  // The editor of an option by its name (tests, screenshots), or none.
  QWidget* Editor(const QString& name) const;

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildOptions();
  QWidget* MakeEditor(const TScanOption& option, QWidget* parent);
  void AddMainEditor(QFormLayout* form, const TScanOption* option, int label_id);
  // Sets an option from its editor and describes the options again.
  void Apply(const std::function<bool()>& set);
  void SetBusy(bool busy);
  void ScanFinished(bool completed, const QString& error);
  void Progress(int percent);
  void WaitForWorker();

  TScanner& scanner_;
  std::vector<TScanOption> options_;
  QLabel* device_label_ = nullptr;
  QWidget* main_box_ = nullptr;
  QGroupBox* area_box_ = nullptr;
  QTreeWidget* advanced_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* scan_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QPushButton* close_button_ = nullptr;
  std::vector<QWidget*> editors_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  int pages_ = 0;
  int page_under_way_ = 1;
  bool rebuilding_ = false;
};

// Lets the user choose one of Devices; Current is chosen at first. Answers the chosen
// device's name, or an empty text when cancelled.
QString SelectScanSource(const std::vector<TScanDevice>& devices, const QString& current,
                         QWidget* parent);

}  // namespace tweenix
