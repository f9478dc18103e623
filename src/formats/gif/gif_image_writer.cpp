/*
 * Turns a TGIFImage into the bytes of a GIF file. SaveToBytes scans the frames first, because the
 * signature and colour depth they call for go into the header ahead of them; then it writes the
 * header, each frame with its extensions, and the trailer. Extensions write themselves, and
 * application extensions leave their payload to SaveData. Bad sizes or pixel counts raise an
 * exception, and no partial result is returned.
 */
#include <algorithm>

#include "formats/gif/gif_image.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// GIF stores 16-bit numbers low byte first: 300 (0x012C) goes out as 2C 01. Higher bits are
// dropped silently, so sizes and positions pass CheckDimension before they get here.
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Each string starts its own block: 300 bytes become blocks of 255 and 45, each behind its length
// byte. An empty string writes nothing, because a length of 0 is the mark that ends the list.
void PutSubBlocks(std::vector<uint8_t>& out, const std::vector<std::string>& blocks) {
  for (const std::string& b : blocks) {
    // Longer texts are split into blocks of 255 bytes.
    for (size_t at = 0; at < b.size(); at += 255) {
      const size_t n = std::min<size_t>(255, b.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), b.begin() + static_cast<ptrdiff_t>(at),
                 b.begin() + static_cast<ptrdiff_t>(at + n));
    }
  }
  out.push_back(0);
}

// Fixed-length field, cut or padded with zeros.
void PutFixed(std::vector<uint8_t>& out, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

void CheckDimension(int Width, int Height) {
  if (Width < 0 || Height < 0 || Width > 65535 || Height > 65535)
    throw GIFException(FmtLoadStr(sGIFScreenTooLarge, Width, Height));
}

}  // namespace

void TGIFGraphicControlExtension::SaveToBytes(std::vector<uint8_t>& Out) const {
  Out.insert(Out.end(), {'!', kLabel, 4, Packed});
  Put16(Out, Delay);
  Out.push_back(TransparentColorIndex);
  Out.push_back(0);
}

void TGIFCommentExtension::SaveToBytes(std::vector<uint8_t>& Out) const {
  Out.insert(Out.end(), {'!', kLabel});
  PutSubBlocks(Out, Text);
}

void TGIFTextExtension::SaveToBytes(std::vector<uint8_t>& Out) const {
  Out.insert(Out.end(), {'!', kLabel});
  PutSubBlocks(Out, Text);
}

void TGIFApplicationExtension::SaveToBytes(std::vector<uint8_t>& Out) const {
  // 11 is the fixed size of the two name fields, 8 plus 3. SaveData must write its own sub-blocks
  // and the closing 0.
  Out.insert(Out.end(), {'!', kLabel, 11});
  PutFixed(Out, Identifier, 8);
  PutFixed(Out, Authentication, 3);
  SaveData(Out);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFImage* Image) : TGIFApplicationExtension(Image) {
  Identifier = "NETSCAPE";
  Authentication = "2.0";
}

void TGIFAppExtNSLoop::SaveData(std::vector<uint8_t>& Out) const {
  // Each length counts the id byte too: 3 is the id plus a 16-bit count, 5 the id plus a 32-bit
  // size, low byte first.
  Out.insert(Out.end(), {3, 1});
  Put16(Out, LoopCount);
  if (BufferSize != 0) {
    Out.insert(Out.end(), {5, 2});
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(BufferSize >> (8 * i)));
  }
  Out.push_back(0);
}

void TGIFUnknownAppExtension::SaveData(std::vector<uint8_t>& Out) const { PutSubBlocks(Out, Blocks); }

bool TGIFImage::NeedsGIF89a(const TGIFSubImage& Frame) {
  return !Frame.Extensions.empty() || Frame.ColorMap.Sorted;
}

int TGIFImage::ColorBits(const TGIFSubImage& Frame) {
  return Frame.ColorMap.Empty() ? 0 : Frame.ColorMap.BitsPerPixel();
}

// The 1 for a missing table keeps the size field in HeaderBytes, which holds bits minus 1, from
// going negative.
int TGIFImage::ScreenColorBits() const {
  return Header.ColorMap.Empty() ? 1 : Header.ColorMap.BitsPerPixel();
}

void TGIFImage::HeaderBytes(std::vector<uint8_t>& out, bool Needs89a, int Bits) const {
  CheckDimension(Header.Width, Header.Height);
  const char* signature = Needs89a ? "GIF89a" : "GIF87a";
  out.insert(out.end(), signature, signature + 6);
  int packed = 0;
  if (!Header.ColorMap.Empty()) packed = Header.ColorMap.Sorted ? 136 : 128;
  packed |= (Bits << 4) & 112;
  // The size field must describe the global table that follows, or readers lose their
  // place; a larger local table must not widen it.
  packed |= ((Header.ColorMap.Empty() ? Bits : Header.ColorMap.BitsPerPixel()) - 1) & 7;
  Put16(out, Header.Width);
  Put16(out, Header.Height);
  out.push_back(static_cast<uint8_t>(packed));
  out.push_back(Header.BackgroundColorIndex);
  out.push_back(Header.AspectRatio);
  if (!Header.ColorMap.Empty()) Header.ColorMap.WriteTo(out);
}

void TGIFImage::FrameBytes(std::vector<uint8_t>& out, const TGIFSubImage& f,
                           TGIFEncoder& encoder) {
  // Extensions go out even when the frame itself is empty and writes no image.
  for (const auto& e : f.Extensions) e->SaveToBytes(out);
  if (f.Empty()) return;
  CheckDimension(f.Left, f.Top);
  CheckDimension(f.Width, f.Height);
  // Encode reads Width * Height pixels through a bare pointer, so the buffer size must match
  // before it is called.
  if (f.Data.size() != static_cast<size_t>(f.Width) * static_cast<size_t>(f.Height))
    RaiseGIF(sGIFInvalidData);
  out.push_back(',');
  Put16(out, f.Left);
  Put16(out, f.Top);
  Put16(out, f.Width);
  Put16(out, f.Height);
  // The interlace flag goes out with a local colour map too: the pixels are written in
  // interlace order either way.
  int framePacked = f.Packed & 0x40;
  // Bit 7 marks a local table and bit 5 a sorted one; the low three bits hold its bits per pixel
  // minus 1, so 8 bits give 7.
  if (!f.ColorMap.Empty())
    framePacked |= (f.ColorMap.Sorted ? 160 : 128) | ((f.ColorMap.BitsPerPixel() - 1) & 7);
  else
    framePacked |= f.Packed & 0x18;
  out.push_back(static_cast<uint8_t>(framePacked));
  if (!f.ColorMap.Empty()) f.ColorMap.WriteTo(out);
  const TGIFColorMap& map = f.ActiveColorMap();
  encoder.Encode(out, f.Data.data(), f.Width, f.Height, f.Interlaced(), map.Count(),
                 map.BitsPerPixel());
}

std::vector<uint8_t> TGIFImage::SaveToBytes() const {
  if (Images.empty()) RaiseGIF(sGIFUnsupportedVersion);
  bool needs89a = false;
  int bits = ScreenColorBits();
  for (const auto& f : Images) {
    needs89a = needs89a || NeedsGIF89a(*f);
    bits = std::max(bits, ColorBits(*f));
  }
  std::vector<uint8_t> out;
  HeaderBytes(out, needs89a, bits);
  TLZWEncoder encoder;
  for (const auto& f : Images) FrameBytes(out, *f, encoder);
  out.push_back(TGIFTrailer::kTrailer);
  return out;
}

}  // namespace tweenix
