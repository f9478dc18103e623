#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Collects the addresses the program asks the desktop to open (a URL handler for
// QDesktopServices), so that tests never start a browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened << url; }
};
