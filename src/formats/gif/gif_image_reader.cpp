/*
 * Parses the bytes of a GIF into a TGIFImage: signature, logical screen, then blocks up to the
 * trailer. A cursor owns the read position and throws when a fixed-size read passes the end, while
 * lesser faults only raise warnings and parsing goes on. Extensions are collected into the frame
 * that follows them, and a picture's compressed sub-blocks are joined before decoding. The order
 * of reads is the file layout, so each step must consume exactly its own bytes. A failed load
 * leaves the image empty.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats/gif/gif_image.h"
#include "foundation/picture_limits.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Bounds-checked reading of the file bytes; a short fixed-size read is "Premature end of
// data".
class TGIFCursor {
 public:
  explicit TGIFCursor(std::span<const uint8_t> data) : data_(data) {}

  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  size_t Position() const { return pos_; }
  // Keeping pos_ within the data is what stops the unsigned subtraction in Remaining from
  // wrapping.
  void Seek(size_t pos) { pos_ = std::min(pos, data_.size()); }
  // Unchecked, so callers test AtEnd first.
  uint8_t Peek() const { return data_[pos_]; }

  uint8_t U8() {
    Need(1);
    return data_[pos_++];
  }
  uint16_t U16() {
    Need(2);
    // Low byte first: 0x2C 0x01 reads as 300.
    const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  // The result is a view into the input, not a copy, and lives only as long as those bytes.
  std::span<const uint8_t> Bytes(size_t n) {
    Need(n);
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  void Need(size_t n) const {
    if (Remaining() < n) RaiseGIF(sGIFPrematureEnd);
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

std::string AsText(std::span<const uint8_t> s) { return std::string(s.begin(), s.end()); }

class TGIFReader {
 public:
  TGIFReader(TGIFImage& image, std::span<const uint8_t> bytes, int maxImages)
      : image_(image), in_(bytes), maxImages_(maxImages) {}

  void Read() {
    ReadSignature();
    ReadScreen();
    // After an early stop the position is in mid-file, so no trailer is expected. Otherwise, if
    // the data has simply run out, the read below throws.
    if (!ReadBlocks()) return;
    // The trailer.
    if (in_.U8() != TGIFTrailer::kTrailer) image_.Warning(sGIFInvalidTrailer);
  }

 private:
  void ReadSignature() {
    auto sig = in_.Bytes(6);
    if (!IsGIF(sig)) {
      // The second try goes back to offset 4, which accepts a file with four extra bytes in front
      // of its signature.
      in_.Seek(4);
      sig = in_.Bytes(6);
      if (!IsGIF(sig)) RaiseGIF(sGIFInvalidSignature);
    }
  }

  static bool IsGIF(std::span<const uint8_t> sig) {
    // Only the three letters are compared, in either case; the version digits are not looked at.
    return std::toupper(sig[0]) == 'G' && std::toupper(sig[1]) == 'I' &&
           std::toupper(sig[2]) == 'F';
  }

  // A colour table announced by the packed byte of a screen or image descriptor; the two
  // descriptors keep the "sorted" flag in different bits.
  void ReadColorMap(TGIFColorMap& map, uint8_t packed, uint8_t sortedBit, int errorText) {
    map.Sorted = (packed & sortedBit) != 0;
    // The low three bits give the size: 0 means 2 colours, 7 means 2 << 7 = 256.
    const int count = 2 << (packed & 7);
    if (count < 2 || count > 256) RaiseGIF(errorText);
    // Fetched before Entries is resized, so a table cut short throws first.
    auto bytes = in_.Bytes(static_cast<size_t>(count) * 3);
    map.Entries.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      map.Entries[i] = TGIFColor{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  }

  void ReadScreen() {
    TGIFHeader& h = image_.Header;
    h.Width = in_.U16();
    h.Height = in_.U16();
    h.Packed = in_.U8();
    h.BackgroundColorIndex = in_.U8();
    h.AspectRatio = in_.U8();
    if (h.Packed & 0x80) {
      ReadColorMap(h.ColorMap, h.Packed, 0x08, sGIFInvalidScreenColors);
    }
  }

  void SkipZeros() {
    while (!in_.AtEnd() && in_.Peek() == 0) in_.U8();
  }

  // False when it stopped early because enough frames were read.
  bool ReadBlocks() {
    // Counts only frames with pixels. The count is raised before the comparison, so a maxImages of
    // 0 never matches and everything is read.
    int images = 0;
    for (;;) {
      // Stray zero bytes between blocks are tolerated.
      SkipZeros();
      if (in_.AtEnd()) return true;
      const uint8_t b = in_.Peek();
      if (b == TGIFTrailer::kTrailer) return true;
      if (b != '!' && b != ',') {
        // Frames read so far are kept. The byte is not consumed, so Read then takes it for the
        // trailer and warns again.
        image_.Warning(sGIFUnknownBlockType);
        return true;
      }
      ReadFrame();
      if (!image_.Images.back()->Empty() && ++images == maxImages_) return false;
    }
  }

  // Sub-blocks up to the 0 terminator. A length beyond the file is cut to what remains.
  template <typename Fn>
  void ReadSubBlocks(Fn&& onBlock) {
    for (;;) {
      // A length byte precedes each run: 3 a b c 0 yields one block of three bytes.
      size_t len = in_.U8();
      if (len == 0) return;
      if (len > in_.Remaining()) {
        image_.Warning(sGIFPrematureEnd);
        len = in_.Remaining();
      }
      // The block is empty when a length byte was the last byte of the data, so callbacks must
      // cope with that.
      onBlock(in_.Bytes(len));
      // Data that ends without the terminator is accepted.
      if (in_.AtEnd()) return;
    }
  }

  void ReadFrame() {
    // Called only at '!' or ',', so at least one byte is consumed and the loop in ReadBlocks moves
    // on.
    auto frame = std::make_unique<TGIFSubImage>(&image_);
    while (!in_.AtEnd() && in_.Peek() == '!') {
      in_.U8();
      frame->Extensions.push_back(ReadExtension());
      SkipZeros();
    }
    if (!in_.AtEnd() && in_.Peek() == ',') {
      in_.U8();
      ReadImage(*frame);
    } else if (!in_.AtEnd() && in_.Peek() != TGIFTrailer::kTrailer) {
      // The unexpected byte stays unread for ReadBlocks to judge.
      image_.Warning(sGIFInvalidExtensionIntroducer);
    }
    // A frame without a picture is kept too, which preserves extensions standing just before the
    // trailer.
    image_.Images.push_back(std::move(frame));
  }

  std::unique_ptr<TGIFExtension> ReadExtension() {
    const uint8_t label = in_.U8();
    switch (label) {
      case TGIFGraphicControlExtension::kLabel: {
        auto e = std::make_unique<TGIFGraphicControlExtension>(&image_);
        e->BlockSize = in_.U8();
        // The block's own length is obeyed to stay in step with the file, but at most four bytes
        // are used; fields missing from a shorter block stay 0.
        auto fields = in_.Bytes(e->BlockSize);
        uint8_t f[4] = {0, 0, 0, 0};
        std::memcpy(f, fields.data(), std::min<size_t>(fields.size(), 4));
        e->Packed = f[0];
        e->Delay = static_cast<uint16_t>(f[1] | (f[2] << 8));
        e->TransparentColorIndex = f[3];
        // Further sub-blocks are dropped; the call is needed to get past the terminator.
        ReadSubBlocks([](std::span<const uint8_t>) {});
        return e;
      }
      case TGIFCommentExtension::kLabel: {
        auto e = std::make_unique<TGIFCommentExtension>(&image_);
        ReadSubBlocks([&](std::span<const uint8_t> s) { e->Text.push_back(AsText(s)); });
        return e;
      }
      case TGIFTextExtension::kLabel: {
        auto e = std::make_unique<TGIFTextExtension>(&image_);
        ReadSubBlocks([&](std::span<const uint8_t> s) { e->Text.push_back(AsText(s)); });
        return e;
      }
      case TGIFApplicationExtension::kLabel:
        return ReadApplication();
      default:
        // An unknown label ends the whole load. RaiseGIF does not return, so no value is needed
        // here.
        RaiseGIF(sGIFUnknownExtension);
    }
  }

  std::unique_ptr<TGIFExtension> ReadApplication() {
    const size_t len = in_.U8();
    auto ident = in_.Bytes(len);
    // The first 8 bytes are the identifier and the next 3 the authentication; a shorter block
    // gives shorter strings and bytes past 11 are ignored.
    std::string identifier = AsText(ident.first(std::min<size_t>(len, 8)));
    std::string authentication =
        len > 8 ? AsText(ident.subspan(8, std::min<size_t>(len - 8, 3))) : "";
    if (identifier == "NETSCAPE" && authentication == "2.0") {
      auto e = std::make_unique<TGIFAppExtNSLoop>(&image_);
      ReadSubBlocks([&](std::span<const uint8_t> s) {
        if (s.empty()) return;
        // The first byte tells what follows: 1, 5, 0 sets LoopCount to 5, while 2 introduces a
        // four-byte BufferSize, low byte first.
        if (s[0] == 1) {
          if (s.size() < 3) RaiseGIF(sGIFInvalidData);
          e->LoopCount = static_cast<uint16_t>(s[1] | (s[2] << 8));
        } else if (s[0] == 2) {
          if (s.size() < 5) RaiseGIF(sGIFInvalidData);
          e->BufferSize = static_cast<uint32_t>(s[1]) | (static_cast<uint32_t>(s[2]) << 8) |
                          (static_cast<uint32_t>(s[3]) << 16) | (static_cast<uint32_t>(s[4]) << 24);
        }
      });
      return e;
    }
    // Other applications keep their sub-blocks unread, in file order.
    auto e = std::make_unique<TGIFUnknownAppExtension>(&image_);
    e->Identifier = identifier;
    e->Authentication = authentication;
    ReadSubBlocks([&](std::span<const uint8_t> s) { e->Blocks.push_back(AsText(s)); });
    return e;
  }

  void ReadImage(TGIFSubImage& frame) {
    TGIFHeader& h = image_.Header;
    frame.Left = in_.U16();
    frame.Top = in_.U16();
    frame.Width = in_.U16();
    frame.Height = in_.U16();
    frame.Packed = in_.U8();
    if (frame.Packed & 0x80) {
      ReadColorMap(frame.ColorMap, frame.Packed, 0x20, sGIFInvalidImageColors);
    }
    // A frame without an area takes the screen's size. This comes before the checks below, so that
    // its offset can still enlarge the screen.
    if (frame.Width == 0 || frame.Height == 0) {
      image_.Warning(sGIFImageExceedsScreen);
      frame.Width = h.Width;
      frame.Height = h.Height;
    }
    // The screen grows rather than the frame being cut: Left 10 and Width 100 on a screen 100 wide
    // make it 110. A screen width of 0 is filled in without a warning.
    if (frame.Left + frame.Width > h.Width) {
      if (h.Width > 0) image_.Warning(sGIFWidthTooSmall);
      h.Width = frame.Left + frame.Width;
    }
    if (frame.Top + frame.Height > h.Height) {
      if (h.Height > 0) image_.Warning(sGIFHeightTooSmall);
      h.Height = frame.Top + frame.Height;
    }

    const int minCodeSize = in_.U8();
    std::vector<uint8_t> data;
    // The length bytes are dropped here, so the decoder gets one unbroken run of codes.
    ReadSubBlocks([&](std::span<const uint8_t> s) { data.insert(data.end(), s.begin(), s.end()); });

    const uint64_t pixels =
        static_cast<uint64_t>(frame.Width) * static_cast<uint64_t>(frame.Height);
    // Returning only now leaves the cursor after the picture's data, ready for the next block.
    if (pixels == 0) return;
    // Refuse sizes the data cannot fill before allocating them; small frames with data
    // missing still decode as far as the data goes.
    if (pixels > (uint64_t{1} << 16) && pixels > LZWMaxPixels(data.size(), minCodeSize))
      throw GIFException(FmtLoadStr(sGIFImageTooLarge, frame.Width, frame.Height));
    CheckPictureSize("GIF", frame.Width, frame.Height);
    // Every pixel starts as index 0 before decoding.
    frame.Data.assign(static_cast<size_t>(pixels), 0);
    LZWDecode(data, minCodeSize, frame.Width, frame.Height, frame.Interlaced(), frame.Data.data(),
              image_.OnWarning);
  }

  TGIFImage& image_;
  TGIFCursor in_;
  int maxImages_;
};

}  // namespace

void TGIFImage::LoadFromBytes(std::span<const uint8_t> Bytes, int MaxImages) {
  // Also needed before loading, since frames are appended to whatever Images holds.
  Clear();
  try {
    TGIFReader(*this, Bytes, MaxImages).Read();
  } catch (...) {
    Clear();
    throw;
  }
}

}  // namespace tweenix
