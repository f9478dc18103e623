#pragma once

#include <QApplication>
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

}  // namespace tweenix
