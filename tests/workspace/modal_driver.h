#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tweenix {

// Runs Action on the next modal dialog of type T once its loop runs, so that an entry
// point that shows a dialog modally can be driven from a test.
template <typename T>
void WhenModal(std::function<void(T&)> Action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, Action] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      Action(*dialog);
    }
  });
  timer->start();
}

// Chooses File in a file dialog as typing its name would. selectFile leaves the name box
// as it is while that box has the focus, which the dialog may have taken by the time the
// driver runs; the choice would then come back empty.
inline void ChooseFile(QFileDialog& Dialog, const QString& File) {
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  Dialog.selectFile(File);
}

}  // namespace tweenix
