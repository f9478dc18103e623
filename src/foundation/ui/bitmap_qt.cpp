/*
 * Moves pictures between TLinearBitmap and Qt: to a QImage and back, onto a QPainter, and through
 * the clipboard. ToQImage feeds both painting and copying, while AssignFromQImage takes in the
 * pictures Qt has decoded during a paste. Pixels are copied row by row in either direction, so a
 * converted picture does not depend on the lifetime of its source. A round trip can change the
 * format: pf16bit leaves as 8-bit grey and would come back as pf8bit.
 */
#include "foundation/ui/bitmap_qt.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <cstring>
#include <exception>

#include "foundation/texts.h"

namespace tweenix {

QImage ToQImage(const TLinearBitmap& Bitmap) {
  if (!Bitmap.Present || Bitmap.Width < 1 || Bitmap.Height < 1) return {};
  const int w = Bitmap.Width, h = Bitmap.Height;
  QImage image;
  switch (Bitmap.PixelFormat) {
    case pf8bit: {
      image = QImage(w, h, QImage::Format_Indexed8);
      QList<QRgb> table(256);
      const TPalette& pal = Bitmap.Palette ? *Bitmap.Palette : GrayPal;
      // Palette entries are stored blue, green, red, whereas qRgb takes red first, hence the
      // reversed indices. Without a palette of its own the bitmap is shown through GrayPal.
      for (int i = 0; i < 256; ++i) table[i] = qRgb(pal[i][2], pal[i][1], pal[i][0]);
      image.setColorTable(table);
      for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), Bitmap.ScanLine(y), w);
      break;
    }
    case pf16bit:
      image = QImage(w, h, QImage::Format_Grayscale8);
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = Bitmap.ScanLine(y);
        uchar* dst = image.scanLine(y);
        // Each 16-bit sample has its low byte first, so the odd byte is the high one: 0x1234
        // becomes grey 0x12.
        for (int x = 0; x < w; ++x) dst[x] = src[2 * x + 1];
      }
      break;
    case pf24bit:
      image = QImage(w, h, QImage::Format_BGR888);
      // QImage pads its rows to a multiple of 4 bytes, so one copy of the whole block would not
      // do: 5 pixels use 15 bytes of a 16-byte row.
      for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), Bitmap.ScanLine(y), 3 * w);
      break;
    case pf32bit:
      image = QImage(w, h, QImage::Format_RGB32);
      for (int y = 0; y < h; ++y) {
        std::memcpy(image.scanLine(y), Bitmap.ScanLine(y), 4 * w);
        // The fourth byte means nothing to us but is alpha to Qt.
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) row[4 * x + 3] = 0xff;
      }
      break;
    // The null image returned here makes PaintToPainter draw nothing, which is why that function
    // tests for pfCustom itself.
    default:
      return {};
  }
  return image;
}

void AssignFromQImage(TLinearBitmap& Bitmap, const QImage& Source) {
  if (Source.isNull() || Source.width() < 1 || Source.height() < 1) {
    Bitmap.Dispose();
    return;
  }
  const int w = Source.width(), h = Source.height();
  if (Source.format() == QImage::Format_Indexed8 && Source.colorCount() <= 256) {
    Bitmap.New(w, h, pf8bit);
    TPalette& pal = *Bitmap.Palette;
    const auto table = Source.colorTable();
    for (int i = 0; i < 256; ++i) {
      // The table may be shorter than the palette: with 16 colours, entries 16 to 255 are set to
      // black, so no palette entry is left unset.
      QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
      pal[i] = {static_cast<uint8_t>(qBlue(c)), static_cast<uint8_t>(qGreen(c)),
                static_cast<uint8_t>(qRed(c))};
    }
    for (int y = 0; y < h; ++y) std::memcpy(Bitmap.ScanLine(y), Source.constScanLine(y), w);
    return;
  }
  if (Source.format() == QImage::Format_Grayscale8) {
    Bitmap.New(w, h, pf8bit);
    *Bitmap.Palette = GrayPal;
    // The grey values are kept as they are and become indices into GrayPal.
    for (int y = 0; y < h; ++y) std::memcpy(Bitmap.ScanLine(y), Source.constScanLine(y), w);
    return;
  }
  if (Source.format() == QImage::Format_RGB32) {
    Bitmap.New(w, h, pf32bit);
    for (int y = 0; y < h; ++y) {
      std::memcpy(Bitmap.ScanLine(y), Source.constScanLine(y), 4 * w);
      uint8_t* row = Bitmap.ScanLine(y);
      // ToQImage fills this byte with 0xff for Qt; here it goes back to 0.
      for (int x = 0; x < w; ++x) row[4 * x + 3] = 0;
    }
    return;
  }
  // Every other format ends up here, including those with an alpha channel, which BGR888 cannot
  // hold, and 16-bit grey, which is cut to 8 bits a channel.
  QImage bgr = Source.convertToFormat(QImage::Format_BGR888);
  Bitmap.New(w, h, pf24bit);
  for (int y = 0; y < h; ++y) std::memcpy(Bitmap.ScanLine(y), bgr.constScanLine(y), 3 * w);
}

void PaintToPainter(const TLinearBitmap& Bitmap, QPainter& Painter, const QRect& Rect,
                    bool HighQuality) {
  // Tested before the conversion, because ToQImage answers pfCustom with a null image and the next
  // check would then return without an error.
  if (Bitmap.PixelFormat == pfCustom) throw ELinearBitmap(LoadStr(sInvalidPixelFormat));
  QImage image = ToQImage(Bitmap);
  if (image.isNull()) return;
  // Saving the state keeps the changed render hint from affecting what the caller paints
  // afterwards.
  Painter.save();
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, HighQuality);
  Painter.drawImage(Rect, image);
  Painter.restore();
}

namespace {
// A packed DIB with the 14-byte file header in front: the "image/bmp" clipboard form.
QByteArray DIBFile(const TLinearBitmap& Bitmap) {
  std::vector<uint8_t> dib = Bitmap.GetDIB();
  // An empty result tells CopyToClipboard to offer the picture without the "image/bmp" form.
  if (dib.empty()) return {};
  const uint32_t size = static_cast<uint32_t>(dib.size() + 14);
  // The pixels follow the 14-byte file header, the 40-byte info header and, for pf8bit, 256
  // palette entries of 4 bytes: offset 1078 with a palette, 54 without.
  const uint32_t offset = 14 + 40 + (Bitmap.PixelFormat == pf8bit ? 1024 : 0);
  QByteArray out(14, '\0');
  out[0] = 'B';
  out[1] = 'M';
  // Both numbers are written lowest byte first whatever the machine's byte order: 1078 is 0x436
  // and gives 36 04 00 00. Bytes 6 to 9 keep the zeros they were created with.
  for (int i = 0; i < 4; ++i) {
    out[2 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    out[10 + i] = static_cast<char>((offset >> (8 * i)) & 0xff);
  }
  out.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
  return out;
}
}  // namespace

void CopyToClipboard(const TLinearBitmap& Bitmap) {
  if (!Bitmap.Present) return;
  auto* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  // The caller's bitmap must stay as it is, so the format change is made on a copy. Both clipboard
  // forms are then built from that copy and agree with each other.
  TLinearBitmap copy(Bitmap);
  if (copy.PixelFormat == pf16bit || copy.PixelFormat == pf32bit) copy.SetPixelFormat(pf24bit);
  auto* mime = new QMimeData;  // the clipboard takes ownership
  mime->setImageData(ToQImage(copy));
  QByteArray bmp = DIBFile(copy);
  if (!bmp.isEmpty()) mime->setData("image/bmp", bmp);
  clipboard->setMimeData(mime);
}

namespace {
// Picture types other programs offer, besides Qt's own image and our DIB: encoded files
// such as image/png that Qt can decode.
QStringList EncodedPictureFormats(const QMimeData& mime) {
  QStringList result;
  const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
  // The order of the offered formats is kept, and PasteFromClipboard stops at the first that
  // decodes. "image/bmp" is left out because it has been tried by then.
  for (const QString& format : mime.formats())
    if (format != "image/bmp" && readable.contains(format.toLatin1())) result << format;
  return result;
}

// The one form the morph windows show: a 32-bit picture (opaque truecolour files decode
// to it) becomes 24-bit, as a 32-bit DIB does.
bool Usable(TLinearBitmap& Bitmap) {
  if (Bitmap.Present && Bitmap.PixelFormat == pf32bit) Bitmap.SetPixelFormat(pf24bit);
  return Bitmap.Present;
}
}  // namespace

// Each attempt writes straight into Bitmap, and a picture that fails to decode disposes it, so
// callers must not count on the old contents after a false return or an exception.
bool PasteFromClipboard(TLinearBitmap& Bitmap) {
  auto* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QMimeData* mime = clipboard->mimeData();
  if (!mime) return false;
  // Our own DIB first (it keeps the palette exactly); a DIB we cannot read falls through
  // to the other forms the owner offers before its error is passed on.
  std::exception_ptr dib_error;
  if (mime->hasFormat("image/bmp")) {
    QByteArray bmp = mime->data("image/bmp");
    // Data that is too short to hold anything beyond the two headers, or lacks the BM mark, is
    // passed over without setting dib_error.
    if (bmp.size() > 14 + 40 && bmp[0] == 'B' && bmp[1] == 'M') {
      try {
        // LoadFromDIB gets the data from the info header on, so the 14 bytes that DIBFile puts in
        // front are skipped in both pointer and size.
        Bitmap.LoadFromDIB(reinterpret_cast<const uint8_t*>(bmp.constData()) + 14,
                           static_cast<size_t>(bmp.size() - 14));
        if (Usable(Bitmap)) return true;
      } catch (const std::exception&) {
        dib_error = std::current_exception();
      }
    }
  }
  if (mime->hasImage()) {
    AssignFromQImage(Bitmap, qvariant_cast<QImage>(mime->imageData()));
    if (Usable(Bitmap)) return true;
  }
  for (const QString& format : EncodedPictureFormats(*mime)) {
    // Undecodable data gives a null QImage, which disposes Bitmap; Usable then returns false and
    // the loop goes on to the next format.
    AssignFromQImage(Bitmap, QImage::fromData(mime->data(format)));
    if (Usable(Bitmap)) return true;
  }
  // Reached only when no other form gave a picture, so a DIB error never hides a successful paste.
  if (dib_error) std::rethrow_exception(dib_error);
  return false;
}

}  // namespace tweenix
