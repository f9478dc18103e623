/*
 * Turns a text id into the string the program shows. A constant table pairs ids with English
 * texts, and a map holds the replacements set while the program runs. A lookup tries the map
 * first, then the table, and ends in a visible marker if neither has the id. The map is the only
 * state that changes, and one mutex guards it on both the reading and the writing path. Texts are
 * handed out as copies, so a string that a caller already holds does not change when a replacement
 * is set later; the caller has to load it again.
 */
#include "foundation/texts.h"

#include <map>
#include <mutex>

namespace tweenix {

namespace {

// One row of the built-in table. Both members are plain values, which lets the whole table be
// constexpr: it needs no construction at startup, cannot change afterwards, and can be read
// without a lock.
struct TextEntry {
  // A TextId value, held as int because LoadStr and SetLoadedStr take int ids. Rows are written
  // with the enum names, so a row stays with its name when the enum numbers behind it move. For
  // example, the row of sReadLessThanExpected carries 1001, since the enum starts at sCannotAssign
  // = 1000 and counts up.
  int id;
  // Points to a string literal, which lives as long as the program, so nobody owns or frees it.
  // Where the text has conversions such as %s or %d, it is the snprintf pattern of FmtLoadStr. The
  // number, order and types of the conversions must therefore agree with the arguments at every
  // call that formats this id; a %s needs a const char* there, not a std::string.
  const char* text;
};

// The English texts. Keep each subsystem's block in the order of its ids.
constexpr TextEntry kTexts[] = {
    // Foundation
    {sCannotAssign, "Cannot assign %s to %s"},
    {sReadLessThanExpected, "Read less than expected"},
    {sWriteError, "Error writing file"},
    {sOutOfMemoryForPicture, "Not enough memory for a picture of %d x %d pixels"},
    {sInvalidPixelFormat, "Invalid pixel format"},
    {sStreamNotSeekable, "Stream does not support seeking"},
    {sFileError, "%s: %s"},
    {sSeekError, "Seek error"},
    {sIndexOutOfRange, "Index out of range"},
    {sMatrixSingular, "Matrix is singular"},
    {sMatrixSizeMismatch, "Matrix sizes do not match"},
    {sUnsupportedPixelFormat, "Unsupported pixel format"},
    {sInvalidBitmapSize, "Invalid bitmap size"},
    {sDIBTooShort, "Bitmap data too short: %s bytes needed, %s present"},
    {sDIBHeaderSize, "Bitmap header size %s is not supported"},
    {sDIBColorCount, "Bitmap colour count %s exceeds 256"},
    {sErrorOpeningFile, "Error opening \"%s\" - %s"},
    {sNoAccessSpecified, "Either read, write or full access must be specified in call to CreateFile"},
    {sErrorReadingStream, "Error reading from stream - %s"},
    {sErrorWritingStream, "Error writing to stream - %s"},
    {sIOError, "IO-error: %s"},
    {sErrorMovingFilePointer, "Error moving file pointer - %s"},
    {sErrorTruncatingFile, "Error truncating file \"%s\" - %s"},
    {sErrorClosingFile, "Error closing \"%s\" - %s"},
    {sErrorDeletingFile, "Error deleting \"%s\" - %s"},
    {sInvalidBufferSize, "Invalid buffer size"},
    {sErrorMovingStreamPointer, "Error moving stream pointer"},
    {sMemStreamSeekError, "Error in MemStream.Seek"},
    {sMemStreamSeekError2, "Error in MemStream.Seek 2"},
    {sSaveToStreamNotImplemented, "%s.SaveToStream not implemented"},
    {sLoadFromStreamNotImplemented, "%s.LoadFromStream not implemented"},
    {sReaderShortRead, "Read less than expected: %s at offset %llu"},
    {sReaderValueOutOfRange, "%s %lld is outside %lld..%lld"},
    {sReaderSeekOutOfRange, "%s: position %llu is past the end (%llu bytes)"},
    {sBadCompressionParameters, "Bad compression parameters"},
    {sStreamNotOpenForWrite, "Stream not open for write"},
    {sCannotReadFromStream, "Cannot read from stream"},
    {sLUZeroRow, "LUDecomp: Singular matrix in LUDecomp, found row of zeros"},
    {sLUZeroPivot, "LUDecomp: Singular Matrix, pivot value is zero"},
    {sFloatDivisionByZero, "Floating point division by zero"},
    {sFloatMapSize, "Invalid float map size %d x %d"},
    {sListItemCount, "Invalid list item count %d"},
    {sListItemSizeMismatch, "Cannot assign a list of %d-byte items to a list of %d-byte items"},

    // Project
    {sErrorReadingFile, "Error reading file"},
    {sCantUndo, "Can't undo"},
    {sCantRedo, "Can't redo"},
    {sUndoCaption, "Undo"},
    {sRedoCaption, "Redo"},
    {sCantAvoidCrossing, "Can't avoid crossing lines, try moving or deleting some points"},
    {sCantAvoidCrossingAtPoint, "Can't avoid crossing lines at point %d, try moving or deleting some points"},
    {sPointOutsidePicture, "Point %d lies outside image %d: (%d, %d) is not inside %d x %d"},
    {sTooFewPointsForMesh, "At least 3 points are needed, the project has %d"},
    {sAnimTypeNeedsImage, "Animation type %d needs image %d"},
    {sErrorReplacingFile, "Error replacing \"%s\" - %s"},
    {sProjectNameTooLong, "Picture name of %d bytes is longer than a project file can hold (%d)"},

    // Animation
    {sTooFewFrames, "An animation needs at least 2 frames, the project has %d"},
    {sRendererPixelFormat, "Both pictures must be 8-bit grey or both 24-bit"},
    {sFrameOutOfRange, "Frame %d is outside 0 to %d"},
    {sMeshPointOutOfRange, "Triangle %d uses point %d, but there are %d points"},

    // Workspace
    {sMsgWarning, "Warning"},
    {sMsgError, "Error"},
    {sMsgInformation, "Information"},
    {sMsgConfirm, "Confirm"},
    {sBtnYes, "&Yes"},
    {sBtnNo, "&No"},
    {sBtnYesToAll, "Yes to &All"},
    {sBtnNoToAll, "N&o to All"},
    {sBtnAll, "&All"},
    {sBtnOK, "OK"},
    {sBtnAbort, "&Abort"},
    {sBtnRetry, "&Retry"},
    {sBtnIgnore, "&Ignore"},
    {sBtnCancel, "Cancel"},
    {sBtnHelp, "&Help"},
    {sApplicationTitle, "Tweenix"},
    {sBareException, "Exception"},
    {sUnexpectedError, "Unexepected error"},
    {sImageType24Bit, "24 bit"},
    {sImageTypeGray, "Grayscale"},
    {sImageType256, "256 colors"},
    {sSaveImageAsTitle, "Save image as..."},
    {sPointLimitExceeded, "Point limit exceeded (%d)"},
    {sNotSavedSaveNow, "%s not saved. Save now?"},
    {sLoading, "Loading..."},
    {sSaving, "Saving..."},
    {sConnectingPoints, "Connecting %d points..."},
    {sPointOutsideImage, "Point defined outside image. Remove all invalid points?"},
    {sRemoveAllPointsQuestion, "Remove ALL defined points?"},
    {sOpenAnimationTitle, "Open animation"},
    {sSaveAnimationTitle, "Save animation"},
    {sAnimationFilter, "Animations (*.twx)"},
    {sKnownImageFormats, "Known image formats"},
    {sOpenImageTitle, "Open image"},
    {sImageName, "Image"},
    {sVersionText, "1.55.0"},
    {sMenuFile, "&File"},
    {sMenuNew, "&New"},
    {sMenuOpenAnimation, "Open animation..."},
    {sMenuSaveAnimation, "Save animation"},
    {sMenuSaveAs, "Save &as..."},
    {sMenuOpenImage, "Open image..."},
    {sMenuReloadImage, "&Reload image"},
    {sMenuSaveImage, "Save &image"},
    {sMenuSaveImageAs, "Save i&mage as..."},
    {sMenuPrint, "&Print..."},
    {sMenuAcquire, "Acquire image..."},
    {sMenuSelectTwain, "Select &TWAIN source..."},
    {sMenuProgramOptions, "Program options"},
    {sMenuAssociation, "File format association..."},
    {sMenuSelectLanguage, "Select language..."},
    {sMenuExit, "E&xit"},
    {sMenuEdit, "&Edit"},
    {sMenuCopy, "&Copy"},
    {sMenuPaste, "&Paste"},
    {sMenuRemovePoint, "&Remove point"},
    {sMenuRemoveAllPoints, "Remove &all points"},
    {sMenuAddCornerPoints, "Add &corner points"},
    {sMenuSwapImages, "&Swap images"},
    {sMenuImage, "&Image"},
    {sMenuResize, "Resize..."},
    {sMenuMirrorImage, "Mirror image..."},
    {sMenuRotate, "Rotate..."},
    {sMenuAccommodate, "Accommodate images..."},
    {sMenuAutoAccommodate, "Auto accommodate..."},
    {sMenuColors, "Colors"},
    {sMenuImageGrayscale, "&Grayscale"},
    {sMenuImage24Bit, "&24 bit color"},
    {sMenuInvert, "&Invert"},
    {sMenuColorMapper, "Color mapper..."},
    {sMenuAutoColor, "Auto color correction"},
    {sMenuFilters, "Filters"},
    {sMenuNoise, "Noise reduction..."},
    {sMenuSmooth, "&Smooth"},
    {sMenuSharpen, "Sh&arpen"},
    {sMenuJPEGFilter, "JPEG filter"},
    {sMenuDeinterlace, "De-interlace..."},
    {sMenuAnimation, "&Animation"},
    {sMenuRun, "Run..."},
    {sMenuTest, "Test..."},
    {sMenuSaveVideo, "Save as &video..."},
    {sMenuAnimationSetup, "Animation setup..."},
    {sMenuWindow, "&Window"},
    {sMenuUpdateScreen, "&Update screen"},
    {sMenuTile, "&Tile"},
    {sMenuCascade, "&Cascade"},
    {sMenuMinimizeAll, "&Minimize All"},
    {sMenuClose, "&Close"},
    {sMenuZoomIn, "Zoom &in"},
    {sMenuZoomOut, "Zoom &out"},
    {sMenuHelp, "&Help"},
    {sMenuAbout, "About..."},
    {sHintFileMenu, "File related commands"},
    {sHintImageMenu, "Image related commands"},
    {sHintWindowMenu, "Window related commands such as Tile and Cascade"},
    {sHintNew, "Start a new animation"},
    {sHintOpenAnimation, "Open an animation"},
    {sHintSaveAnimation, "Save the animation"},
    {sHintSaveAs, "Save the animation under a new name"},
    {sHintOpenImage, "Open an image"},
    {sHintReloadImage, "Load the image again from its file"},
    {sHintSaveImage, "Save the image"},
    {sHintSaveImageAs, "Save the image under a new name"},
    {sHintExit, "Close the program"},
    {sHintUndo, "Undo the last image command"},
    {sHintRedo, "Redo the last undone image command"},
    {sHintCopy, "Copy the image to the clipboard"},
    {sHintPaste, "Paste an image from the clipboard"},
    {sHintRemovePoint, "Remove the selected point"},
    {sHintRemoveAllPoints, "Remove all points"},
    {sHintAddCornerPoints, "Add points at the four corners"},
    {sHintSwapImages, "Swap the source and target images"},
    {sHintMirrorImage, "Mirror the image left to right"},
    {sHintGrayscale, "Convert the image to grayscale"},
    {sHint24Bit, "Convert the image to 24 bit color"},
    {sHintUpdateScreen, "Repaint all windows"},
    {sHintTile, "Arrange windows without overlap. Click twice to tile vertical."},
    {sHintCascade, "Arrange windows overlapping"},
    {sHintMinimizeAll, "Minimize all image windows"},
    {sHintClose, "Close the active image window"},
    {sHintZoomIn, "Zoom in"},
    {sHintZoomOut, "Zoom out"},
    {sHintAbout, "About Tweenix"},
    {sHintPointMode, "Add/move points"},
    {sHintZoomMode, "Zoom in/out"},
    {sHintTriangleMode, "Connect points"},

    // Imaging
    {sPlaneSizeMismatch, "The colour planes differ in size or format"},
    {sColorMapFileSize, "\"%s\" is not a colour map: it holds %d bytes instead of 256"},
    {sApplyNoOperation, "No operation given"},
    {sApplyUnknownOperation, "Unknown operation \"%s\""},
    {sApplyMissingArgument, "Operation \"%s\" needs %d argument(s)"},
    {sApplyUnknownOption, "Operation \"%s\" has no option \"%s\""},
    {sApplyOptionNeedsValue, "Option %s needs a value"},
    {sApplyMissingFiles, "INPUT and OUTPUT are missing"},

    // Expression evaluator
    {sExprEmpty, "Expression is empty"},
    {sExprValueExpected, "Value expected"},
    {sExprOperatorExpected, "Operator expected"},
    {sExprUnexpectedChar, "Unexpected character: %s"},
    {sExprInvalidNumber, "Invalid number format"},
    {sExprUndefinedSymbol, "Undefined symbol: %s"},
    {sExprNameExpected, "Name expected"},
    {sExprEqualOrParenExpected, "= or ( expected"},
    {sExprCharExpected, "%s expected"},
    {sExprRecursiveReference, "Recursive reference"},
    {sExprUnknownSymbolType, "Unknown symbol type: %s"},
    {sExprGuessUndefined, "Guess undefined"},
    {sExprExtraEqual, "Extra = found"},
    {sExprUnableToEvaluateGuess, "Unable to evaluate guess: %s"},
    {sExprNoSolution, "No solution found, try changing starting guess"},
    {sExprUndefined, "Undefined"},
    {sExprMaxBinaryBits, "Max 16 bits in binary number"},
    {sExprInvalidBinary, "Invalid binary number"},
    {sExprSymbolNotFound, "Symbol not found"},
    {sExprInvalidOp, "Invalid floating point operation"},
    {sExprOverflow, "Floating point overflow"},
    {sExprTooDeep, "Expression nested too deeply"},
    {sExprTooComplex, "Expression too complex to evaluate"},
    {sExprDescLog10, "Base 10 logarithm"},
    {sExprDescLog2, "Base 2 logarithm"},
    {sExprDescLn, "Base e logarithm"},
    {sExprDescSqrt, "Square root"},
    {sExprDescExp, "e^x"},
    {sExprDescFac, "x!"},
    {sExprDescAbs, "|x|"},
    {sExprDescCeil, "Rounds up toward positive infinity"},
    {sExprDescFloor, "Rounds toward negative infinity"},
    {sExprDescRound, "Round to nearest integer"},
    {sExprDescFrac, "Fractional part of real number"},
    {sExprDescRand, "Random number in [0;x["},
    {sExprDescRandn, "Gaussian random number, StdDev=x"},
    {sExprDescBin, "Convert binary number"},
    {sExprDescArgMin, "Find x that minimizes expression"},
    {sExprDescMin, "Minimum value for expression in x"},
    {sExprDescRoot, "Root of expression in x"},
    {sExprDescSolve, "Solve equation in x"},
    {sExprErrorAt, "%s (at position %d)"},

    {sNotImplemented, "Not implemented"},
    {sInvalidFilterStrength, "Invalid filter strength"},
    {sFilteringOnlyEnlarging, "Filtering only supported for enlarging images"},

    // Formats
    {sUnsupportedFileFormat, "Unsupported file format"},
    {sErrorInBitmapData, "Error in bitmap data"},
    {sPCXDescription, "Zsoft Paintbrush"},
    {sJPEGDescription, "Joint Picture Expert Group"},
    {sBMPDescription, "Windows bitmap"},
    {sJPEGError, "JPEG error #%d"},
    {sPictureTooLargeForFile, "%s: a picture of %d x %d pixels cannot come from %d bytes of data"},
    {sBMPNotBitmap, "BMP: the data does not start with \"BM\""},
    {sBMPBadField, "BMP: %s %d is not valid"},
    {sBMPUnsupported, "BMP: %d bits per pixel with compression %d is not supported"},
    {sBMPBadRLE, "BMP: damaged run-length data in row %d"},
    {sPCXBadSize, "PCX: width %d, height %d or bytes per line %d is not valid"},
    {sJPEGNoPicture, "JPEG: the data holds no picture"},
    {sDeflateDataError, "Error in compressed data"},
    {sPNGInvalidHeader, "Invalid PNG header"},
    {sPNGInvalidData, "Invalid PNG data"},
    {sPNGUnsupportedData, "Unsupported PNG data"},
    {sPNGCRCError, "CRC error"},
    {sPNGAdler32Error, "Adler32 error"},
    {sPNGDescription, "Portable Network Graphics"},
    {sMNGDescription, "Multiple-image Network Graphics"},
    {sGIFInvalidSignature, "Invalid GIF signature"},
    {sGIFInvalidScreenColors, "Invalid number of colors specified in Screen Descriptor"},
    {sGIFInvalidImageColors, "Invalid number of colors specified in Image Descriptor"},
    {sGIFUnknownBlockType, "Unknown GIF block type"},
    {sGIFUnknownExtension, "Unknown extension type"},
    {sGIFInvalidExtensionIntroducer, "Invalid extension introducer"},
    {sGIFImageExceedsScreen, "Image exceeds Logical Screen size"},
    {sGIFWidthTooSmall, "Image width too small for contained frames"},
    {sGIFHeightTooSmall, "Image height too small for contained frames"},
    {sGIFCircularTableEntry, "Circular decoder table entry"},
    {sGIFBitBufferUnderrun, "Decoder bit buffer under-run"},
    {sGIFPrematureEnd, "Premature end of data"},
    {sGIFInvalidData, "Invalid GIF data"},
    {sGIFInvalidTrailer, "Invalid Image trailer"},
    {sGIFColorNotInTable, "Color not in color table"},
    {sGIFUnsupportedVersion, "Unsupported GIF version"},
    {sGIFInvalidBitsPerPixel, "Invalid Bits Per Pixel value"},
    {sGIFImageTooLarge, "GIF: a frame of %d x %d pixels holds too little data to be real"},
    {sGIFInvalidCode, "GIF: LZW code %d is not in the decoder table"},
    {sGIFInvalidCodeSize, "GIF: LZW minimum code size %d is outside 1..11"},
    {sGIFNoPicture, "GIF: the file holds no picture"},
    {sGIFScreenTooLarge, "GIF: a picture of %d x %d pixels is too large"},
    {sGIFFilterDescription, "Graphics Interchange Format"},
};

// The mutex for the map in Overrides(). As a local static it is ready at the first call, even when
// that call comes from the initialiser of a global object in another source file. It is not
// recursive: code that holds it must not call LoadStr or SetLoadedStr, because both lock it again.
std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

// The replacement texts by id; it starts out empty, so the English texts show until SetLoadedStr
// is called. The returned reference gives no protection of its own: take OverrideLock() first and
// keep it for as long as the map, an iterator or a string inside it is in use. SetLoadedStr stores
// no empty strings here, so an entry that is present is meant to be shown.
std::map<int, std::string>& Overrides() {
  static std::map<int, std::string> overrides;
  return overrides;
}

}  // namespace

// Looks in the replacements, then in the table, then builds a marker; it does not report an
// unknown id as an error. With no replacement set, LoadStr(sCannotAssign) finds nothing in the map
// and returns "Cannot assign %s to %s" from the table. The conversions are still in the result,
// and filling them in is the work of FmtLoadStr.
std::string LoadStr(int id) {
  {
    // The inner block limits the lock to the map lookup. The scan below reads only constant data,
    // so other threads need not wait for it.
    std::lock_guard<std::mutex> guard(OverrideLock());
    auto& o = Overrides();
    // The lookup uses find because operator[] would insert an empty string for each id asked for,
    // and that empty entry would then hide the English text from the next call on. The returned
    // copy is made before the guard is released, so another thread cannot change or erase the
    // entry halfway through.
    if (auto it = o.find(id); it != o.end()) return it->second;
  }
  // A linear search, so the order of the rows does not matter for finding an id. If two rows had
  // the same id, the first one would win and the second would never be shown.
  for (const auto& e : kTexts)
    if (e.id == id) return e.text;
  // An id without a row still gives a string that can be seen and traced. For example,
  // sProjectFirst only marks the start of a range and has no row, so without a replacement it
  // yields "<text 2000>". The marker contains no percent sign, so FmtLoadStr passes it through
  // unchanged and its arguments are ignored.
  return "<text " + std::to_string(id) + ">";
}

// Stores the text as given, without comparing it with the table. A replacement for a text with
// conversions must keep the same ones in the same order, because FmtLoadStr uses it as its
// pattern. The id is not looked up either: an entry for an id that has no row is kept, and LoadStr
// returns it.
void SetLoadedStr(int id, const std::string& text) {
  // Held until the function returns, so a LoadStr on another thread sees either the old text or
  // the new one, never a partly written string.
  std::lock_guard<std::mutex> guard(OverrideLock());
  // An empty text means "back to English", so a text cannot be replaced by nothing. Erasing an id
  // that has no replacement does nothing. Otherwise operator[] adds the entry or overwrites the
  // earlier one, so the last call for an id counts.
  if (text.empty())
    Overrides().erase(id);
  else
    Overrides()[id] = text;
}

// Lists the ids that have a row, in the order of the table. Enum names without a row, such as the
// range marker sProjectFirst, are left out, and so are ids that exist only as replacements. The
// result is therefore the same whatever language is loaded, and no lock is needed because the map
// is not touched.
std::vector<int> AllTextIds() {
  std::vector<int> ids;
  for (const auto& e : kTexts) ids.push_back(e.id);
  return ids;
}

}  // namespace tweenix
