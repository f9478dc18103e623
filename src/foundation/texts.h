#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tweenix {

// Every user-visible text is a numbered string so that a language file can replace it.
// Each subsystem owns a range of numbers; add new texts at the end of their range.
enum TextId : int {
  // Foundation 1000..1999
  sCannotAssign = 1000,    // "Cannot assign %s to %s"
  sReadLessThanExpected,   // "Read less than expected"
  sWriteError,             // "Error writing file"
  sOutOfMemoryForPicture,  // picture too large
  sInvalidPixelFormat,
  sStreamNotSeekable,
  sFileError,  // "%s: %s" (file name, system error text)
  sSeekError,
  sIndexOutOfRange,
  sMatrixSingular,
  sMatrixSizeMismatch,
  sUnsupportedPixelFormat,  // "Unsupported pixel format"
  sInvalidBitmapSize,       // "Invalid bitmap size"
  sDIBTooShort,             // packed DIB shorter than its header says
  sDIBHeaderSize,
  sDIBColorCount,
  sErrorOpeningFile,  // streams: "Error opening "%s" - %s"
  sNoAccessSpecified,
  sErrorReadingStream,
  sErrorWritingStream,
  sIOError,
  sErrorMovingFilePointer,
  sErrorTruncatingFile,
  sErrorClosingFile,
  sErrorDeletingFile,
  sInvalidBufferSize,
  sErrorMovingStreamPointer,
  sMemStreamSeekError,
  sMemStreamSeekError2,
  sSaveToStreamNotImplemented,
  sLoadFromStreamNotImplemented,
  sReaderShortRead,        // bounds-checked reader: "Read less than expected: %s at offset %llu"
  sReaderValueOutOfRange,  // "%s %lld is outside %lld..%lld"
  sReaderSeekOutOfRange,
  sBadCompressionParameters,  // LZ77 stream
  sStreamNotOpenForWrite,
  sCannotReadFromStream,
  sLUZeroRow,            // "LUDecomp: Singular matrix in LUDecomp, found row of zeros"
  sLUZeroPivot,          // "LUDecomp: Singular Matrix, pivot value is zero"
  sFloatDivisionByZero,  // "Floating point division by zero"
  sFloatMapSize,         // float map size out of range
  sListItemCount,        // dynamic list: bad item count read from a stream
  sListItemSizeMismatch,
  sErrorCreatingFile,    // safe writes: "Error creating "%s" - %s"
  sErrorWritingFile,     // "Error writing "%s" - %s"
  sReadOnlyFile,         // reason: the target has no write permission
  sNotRegularFile,       // reason: the target is a device, a pipe...
  sPictureTooLarge,      // what, width, height, limit: the picture-size limit
  sInputNotRegularFile,  // file name, kind: input that is not a regular file
  sFileKindFIFO,         // the kinds of special files
  sFileKindCharDevice,
  sFileKindBlockDevice,
  sFileKindDirectory,
  sFileKindSocket,
  sFileKindOther,
  sPictureNeedsTooMuchMemory,  // what, width, height, MB needed, MB allowed, limit

  // Project 2000..2999
  sProjectFirst = 2000,
  sErrorReadingFile,  // project file: "Error reading file"
  sCantUndo,          // undo history
  sCantRedo,
  sUndoCaption,  // "Undo" before the command name
  sRedoCaption,
  sCantAvoidCrossing,         // triangulation failed
  sCantAvoidCrossingAtPoint,  // the same naming the point
  sPointOutsidePicture,       // pair, image number, x, y, width, height
  sTooFewPointsForMesh,       // fewer than 3 pairs
  sAnimTypeNeedsImage,        // image number missing for the animation type
  sPointArgument,             // a point given as text is not X1,Y1,X2,Y2
  sUnknownProjectAction,      // tweenix-cli project ACTION
  sMissingProjectOutput,      // tweenix-cli project new without -o
  sErrorReplacingFile,        // safe writes: renaming the new file over the old
  sProjectNameTooLong,        // project save: a picture name the file cannot hold
  sUnknownAnimType,           // a stored animation type outside 0..5
  sProjectPictureFailed,      // image number, the reader's message
  sProjectReadFailed,         // project file, what is wrong
  sProjectBadSignature,
  sProjectNegativeName,    // image number, length
  sProjectLongName,        // image number, length, the most allowed
  sProjectNegativeCount,   // the point count
  sProjectEndsEarly,
  // Suggested points and snap to match 2900..2949
  sSuggestNothingToMatch = 2900,  // nothing found: what would help
  sSuggestCount,                  // the number of suggested pairs
  sSuggestNeedsPicture,           // image number: the project names no such picture
  sSuggestPointsCaption,          // the command
  sSuggestPointsHint,
  sSuggestProgress,          // while the pictures are analysed
  sSuggestShown,             // the number shown: how to take them
  sSuggestAcceptAllCaption,  // take every suggestion
  sSuggestDiscardCaption,    // drop them
  sSuggestUndoName,          // the undo step of accepted suggestions
  sSnapCaption,              // the tool-bar toggle
  sSnapHint,
  sSnapWeak,   // the best match in percent: the marker stays
  sSnapMoved,  // the match in percent
  sSuggestCancelled,
  sSuggestAcceptAllHint,
  sSuggestDiscardHint,
  sSuggestGhostHint,    // the ghost's match in percent: how to accept or reject it
  sSuggestRejected,     // the number of suggestions left
  sSuggestAllRejected,  // the number found: every one was rejected before
  sSnapSkipped,         // Alt held at the drop
  // Sequences 2950..2999
  sSequenceDamaged = 2950,  // sequence file, line number, what is wrong
  sSequenceNoHeader,
  sSequenceUnknownVersion,  // the version found
  sSequenceBadLine,         // the line's first word
  sSequenceBadValue,        // what, the value
  sSequenceNoSteps,
  sSequenceStepFailed,  // step number, project file, the reason
  sSequenceNotText,
  sSequenceNeedsProject,  // tweenix-cli sequence new without a project
  sSequenceWindowTitle = 2959,
  sMenuNewSequence,
  sHintNewSequence,
  sMenuOpenSequence,
  sHintOpenSequence,
  sSequenceFilter,
  sSequenceOpenTitle,
  sSequenceSaveTitle,
  sSequenceAddStep,
  sSequenceAddNext,
  sSequenceRemove,
  sSequenceMoveUp,
  sSequenceMoveDown,
  sSequenceOpenStep,
  sSequenceSave,
  sSequenceOutputSize,
  sSequenceFirstStepSize,
  sSequenceBackground,
  sSequenceHold,
  sSequenceStepText,      // step number, project name, its frames
  sSequenceStepMissing,   // step number, project name, the reason
  sSequenceSaveQuestion,  // sequence file name
  sSequenceAddStepTitle,
  sSequenceFirstPictureTitle,
  sSequenceNextPictureTitle,
  sSequenceNewProjectTitle,
  sSequenceNoEndPicture,  // step number
  sSequenceDrawing,       // frames drawn, frames in all
  sSequenceChecking,
  sSequenceSummary,  // steps, frames, width, height
  sSequenceBadSize,  // the typed text
  sSequenceSaveAs,
  sSequenceStepChanged,  // a step no longer draws what the check found
  sSequenceSummaryOne,   // frames, width, height of a sequence of one step
  sSequenceStepIsSequence,  // the file
  sSequencePathUnstorable,  // the project path
  sSequenceStepUnsaved,     // the workspace's project file

  // Animation 3000..3999
  sAnimationFirst = 3000,
  sAnimPlay,
  sAnimPlayLoop,
  sAnimStop,
  sRenderingFrame,
  sWritingFrame,
  sErrorCreatingAVI,
  sSaveFramesAs,
  sVideoClip,
  sAnimationSetupCaption,
  sAnimationType,
  sAnimType0,
  sAnimType1,
  sAnimType2,
  sAnimType3,
  sAcceleratingPlay,
  sAcceleratingHint,
  sAntialiasing,
  sAntialiasingHint,
  sNumberOfFrames,
  sHintAnimationSetup,
  sHintRun,
  sHintTest,
  sHintSaveVideo,
  sCompressor,
  sGlobalPalette,
  sFramesPerSecond,
  sMakeLoop,
  sGifLzw,
  sTooFewFrames,         // frame count below 2
  sRendererPixelFormat,  // pictures not both 8-bit grey or both 24-bit
  sFrameOutOfRange,      // frame index outside 0..LastFrame
  sMeshPointOutOfRange,  // a triangle names a pair that does not exist
  sCodecNotInContainer,  // compressor caption, container name
  sFrameCounter,         // "Frame %d of %d"
  sFramesWrittenCount,   // "%d of %d"
  sExportDone,           // status after an export, with the file name
  sUnknownCodec,         // codec name, the codecs this build writes
  sErrorCreatingVideo,   // "Error creating %s file "%s" - %s" (format, path, reason)
  sErrorWritingVideo,    // "Error writing %s file "%s" - %s"
  sNoEncoderFor,         // reason: this FFmpeg has no encoder for a codec
  sEncoderRefused,       // reason: the encoder would not open, with its words
  sFrameWhat,            // "Frame", for the picture-size limit
  sAntialiasBufferWhat,  // the antialiased frame's double-size buffer
  sRenderQuality,        // setup: label of the quality choice
  sQualityExact,
  sQualitySmooth,
  sQualityHint,
  sUnknownQuality,     // tweenix-cli --quality with another word
  sExportStopped,      // status after an export stopped early: file, frames written, frames
  sVideoSetupCaption,  // the video settings dialog's title
  sTimingSection,      // setup: the timing curves' group
  sShapeCurveLabel,
  sColourCurveLabel,
  sCurveLinear,  // the curve presets, in TTimingPreset order
  sCurveEaseIn,
  sCurveEaseOut,
  sCurveEaseInOut,
  sCurveAccelerate,
  sCurveHoldStart,
  sCurveHoldEnd,
  sCurveConstant0,
  sCurveConstant1,
  sCurveCustom,
  sCurveEditorHint,
  sTimingStripHint,
  sUnknownCurve,        // tweenix-cli: the text, the preset names
  sBadFraction,         // tweenix-cli --at: the text
  sAtNeedsPictures,     // render --at to a video or GIF
  sAtWithTest,          // frame --at with --test
  sDamagedTimingCurve,  // project file: which curve, what is wrong
  sShapeCurveWhat,      // "shape"
  sColourCurveWhat,     // "colour"
  sInvalidTimingCurve,  // saving a curve that cannot be drawn
  sCurveUnknownPreset,  // what is wrong with a curve
  sCurvePointCount,
  sCurveNotNumber,
  sCurveYOutside,
  sCurveXNotRising,
  sCurveXEnds,
  sCurvePointsBesidePreset,

  // Numbered apart from the texts above, which other work still adds to.
  sOutputSizeLabel = 3900,  // the export's output size
  sPicturesSize,
  sCustomSize,
  sVideoTooLargeWarning,  // size, the players' limit, the size offered
  sGifTooWideWarning,     // size, the longest side, megabytes, the size offered
  sGifTooLargeWarning,    // megabytes, the size offered
  sFitToWindow,           // the player's zoom menu
  sActualSize,

  // The video setup's choice of GIF colours, numbered apart.
  sGIFColorsLabel = 3950,
  sGIFColorsClassic,
  sGIFColorsBest,
  sGIFDitherLabel,
  sGIFDitherNone,
  sGIFDitherOrdered,
  sGIFDitherDiffusion,

  // Workspace 4000..4999
  sWorkspaceFirst = 4000,
  sMsgWarning,  // message box titles
  sMsgError,
  sMsgInformation,
  sMsgConfirm,
  sBtnYes,  // message box buttons, in their fixed order
  sBtnNo,
  sBtnYesToAll,
  sBtnNoToAll,
  sBtnAll,
  sBtnOK,
  sBtnAbort,
  sBtnRetry,
  sBtnIgnore,
  sBtnCancel,
  sBtnHelp,
  sApplicationTitle,
  sBareException,
  sUnexpectedError,
  sHintResize,
  sHintRotate,
  sHintNoise,
  sMenuFeatureDescription,
  sMenuInternetHelp,
  sMenuSupport,
  sCannotOpenLink,
  sHintAccommodate,
  sHintAutoAccommodate,
  sHintInvert,
  sHintAutoColor,
  sHintSmooth,
  sHintSharpen,
  sHintJPEGFilter,
  sHintDeinterlace,
  sSelectLinesToRemove,
  sChoiceEven,
  sChoiceOdd,
  sSelectColorCorrectionMode,
  sChoiceSaturation,
  sChoiceLuminance,
  sChoiceRGBPlanes,
  sImageType24Bit,
  sImageTypeGray,
  sImageType256,
  sSaveImageAsTitle,
  sPointLimitExceeded,
  sNotSavedSaveNow,
  sLoading,
  sSaving,
  sConnectingPoints,
  sPointOutsideImage,
  sRemoveAllPointsQuestion,
  sOpenAnimationTitle,
  sSaveAnimationTitle,
  sAnimationFilter,
  sKnownImageFormats,
  sOpenImageTitle,
  sImageName,
  sVersionText,
  sMenuFile,
  sMenuNew,
  sMenuOpenAnimation,
  sMenuSaveAnimation,
  sMenuSaveAs,
  sMenuOpenImage,
  sMenuReloadImage,
  sMenuSaveImage,
  sMenuSaveImageAs,
  sMenuPrint,
  sMenuAcquire,
  sMenuSelectTwain,
  sMenuProgramOptions,
  sMenuAssociation,
  sMenuSelectLanguage,
  sMenuExit,
  sMenuEdit,
  sMenuCopy,
  sMenuPaste,
  sMenuRemovePoint,
  sMenuRemoveAllPoints,
  sMenuAddCornerPoints,
  sMenuSwapImages,
  sMenuImage,
  sMenuResize,
  sMenuMirrorImage,
  sMenuRotate,
  sMenuAccommodate,
  sMenuAutoAccommodate,
  sMenuColors,
  sMenuImageGrayscale,
  sMenuImage24Bit,
  sMenuInvert,
  sMenuColorMapper,
  sMenuAutoColor,
  sMenuFilters,
  sMenuNoise,
  sMenuSmooth,
  sMenuSharpen,
  sMenuJPEGFilter,
  sMenuDeinterlace,
  sMenuAnimation,
  sMenuRun,
  sMenuTest,
  sMenuSaveVideo,
  sMenuAnimationSetup,
  sMenuWindow,
  sMenuUpdateScreen,
  sMenuTile,
  sMenuCascade,
  sMenuMinimizeAll,
  sMenuClose,
  sMenuZoomIn,
  sMenuZoomOut,
  sMenuHelp,
  sMenuAbout,
  sHintFileMenu,
  sHintImageMenu,
  sHintWindowMenu,
  sHintNew,
  sHintOpenAnimation,
  sHintSaveAnimation,
  sHintSaveAs,
  sHintOpenImage,
  sHintReloadImage,
  sHintSaveImage,
  sHintSaveImageAs,
  sHintExit,
  sHintUndo,
  sHintRedo,
  sHintCopy,
  sHintPaste,
  sHintRemovePoint,
  sHintRemoveAllPoints,
  sHintAddCornerPoints,
  sHintSwapImages,
  sHintMirrorImage,
  sHintGrayscale,
  sHint24Bit,
  sHintUpdateScreen,
  sHintTile,
  sHintCascade,
  sHintMinimizeAll,
  sHintClose,
  sHintZoomIn,
  sHintZoomOut,
  sHintAbout,
  sHintPointMode,
  sHintZoomMode,
  sHintTriangleMode,
  sAccommodateCaption,  // accommodate images window
  sAccommodateMoveHint,
  sAccommodateSelectHint,
  sAccommodateScaleLabel,
  sAccommodateResizeHint,
  sAccommodateOkHint,
  sAccommodateCancelHint,
  sAccommodateCropSize,     // "[%d x %d]"
  sAccommodateCropSizeAt,   // "[%d x %d]  %d,%d"
  sAccommodateSelection,    // "(%d,%d) -> (%d,%d) = [%d x %d]"
  sAccommodateOffset,       // "%d,%d"
  sAutoAccommodateCaption,  // auto accommodate dialog
  sAutoResizeBox,
  sAutoResizeHint,
  sAutoRotateBox,
  sAutoRotateHint,
  sAutoBothImages,
  sAutoCropBox,
  sAutoCropHint,
  sAtLeastMarkerPoints,  // "At least %d marker points must be set"
  sInvalidTransformation,
  sChooseTitle,             // title of the choice dialogs
  sAccommodateInstruction,  // one-line instruction of the accommodate window
  sAccommodateZoomHint,
  sNoSuchFile,    // file name
  sFileIsFolder,  // file name
  sClipboardNoPicture,
  sCannotWriteFramesAs,  // file name, extension
  sSaveProjectQuestion,  // "Save changes to the project "%s"?"
  sUntitledProject,
  sUndoAddPoint,  // point history entries
  sUndoMovePoint,
  sUndoMoveAllPoints,
  sPreviewCaption,  // the preview panel
  sPreviewImage1,
  sPreviewImage2,
  sPreviewSliderHint,
  sPreviewShowMesh,
  sMenuPreview,
  sHintPreview,
  sPreviewSize,  // open dialog's preview: width, height
  sPreviewNotAvailable,
  sTweenixAnimation,  // the project file type
  sAssociateCaption,  // association dialog, followed by a blank and the program's title
  sAssociateOK,
  sAssociateOKHint,
  sAssociateSelectAll,
  sAssociateDeselectAll,
  sAssociateDescription,
  sAssociateDescriptionHint,
  sAssociateNote,
  sProgramVersionFormat,  // "%d.%d.%d (build %d)": major, minor, release, build
  sHintFeatureDescription,
  sHintInternetHelp,
  sHintSupport,
  sMenuHelpContents,
  sHintHelpContents,
  sFeatureDescriptionCaption,
  sAboutCaption,  // the about box
  sAboutVersion,
  sAboutInternet,
  sAboutAuthor,
  sAboutThanks,     // "I would like to thank %s and others ...": the credited names
  sAboutCredits,    // the credited library authors' names
  sSupportCaption,  // the support dialog, followed by a blank and the program's title
  sSupportPlease,
  sSupportWhatToDo,
  sSupportDonate,
  sSupportDocumentation,
  sSupportTranslate,
  sSupportPlugins,
  sSupportHowTo,
  sSupportShowOnStartup,
  sSupportContinue,
  sManualCaption,  // the manual window
  sManualOpenInBrowser,
  sManualClose,
  sManualNotFound,  // the folders looked in
  sHintPrint,
  sHintAssociation,
  sHintSelectLanguage,
  sHintColorMapper,
  sPictureNotOpen,        // image number: a picture the morph needs has no window
  sPictureNotOpenNamed,   // image number, the project's name for it
  sPicturesDifferInSize,  // width 1, height 1, width 2, height 2
  sMorphAnyway,           // the choice that goes on with pictures of different sizes
  sTooFewPoints,          // the number of pairs placed
  sNoBrowser,             // the web address that could not be opened
  sAboutLicenseCaption,   // the about box's licence section
  sAboutLicense,
  sAboutCreditsLink,  // opens the manual's credits and licences page
  sCreditsNotFound,   // the folders looked in
  sReadingLargePicture,  // file name, width, height: the progress of a large picture
  // Language files 4900..4949
  sLanguageSelectorCaption = 4900,  // "Select program language"
  sLanguageOtherVersion,
  sNoLanguageSelected,
  sLanguageRestart,
  sSetupNotAssigned,
  sLanguageDamaged,       // file name, reason
  sLanguagePlaceholders,  // file name, line, text id, the English text
  sLanguageBadUtf8,       // byte offset
  sLanguageNoEnd,
  sLanguageLine,  // line number, reason
  sLanguageNoEquals,
  sLanguageUnknownId,       // the key
  sLanguageDuplicate,       // the key
  sLanguageUnknownSection,  // the section line
  sLanguageOutsideSection,
  sLanguageBadEscape,
  sLanguageBadProperty,  // the key
  sLanguageAfterEnd,
  sLanguageOwnName,    // the language's name in its own words: "English"
  sLanguageCode,       // its ISO 639 code ("en"), picking Qt's translations of key names
  sLanguageNoQtTexts,  // the Qt translation file, the folder searched
  sLanguageFileTooLarge,  // file name, its size, the most allowed
  sLanguageFieldTooWide,  // file name, line, text id, the width asked for, the most allowed

  // Imaging 5000..5999
  sImagingFirst = 5000,
  // Colour conversion, histograms and colour maps 5500..5549
  sPlaneSizeMismatch = 5500,  // planes of different sizes or formats
  sColorMapFileSize,          // a ".col" file of the wrong length
  sApplyNoOperation,          // tweenix-cli apply without an operation
  sApplyUnknownOperation,
  sApplyMissingArgument,
  sApplyUnknownOption,
  sApplyOptionNeedsValue,
  sApplyMissingFiles,
  sApplyBadChoice,     // "%s" is not one of the choices
  sApplyValueOutside,  // what, value, lowest, highest
  sApplyCurvePoint,    // the text that is no point
  sApplyCurveTooFew,   // number of points given
  sApplyCurveOrder,
  sApplyExpressionError,  // the evaluator's message

  // Expression evaluator 5600..5649
  sExprEmpty = 5600,  // "Expression is empty"
  sExprValueExpected,
  sExprOperatorExpected,
  sExprUnexpectedChar,  // "Unexpected character: %s"
  sExprInvalidNumber,
  sExprUndefinedSymbol,  // "Undefined symbol: %s"
  sExprNameExpected,
  sExprEqualOrParenExpected,
  sExprCharExpected,  // "%s expected"
  sExprRecursiveReference,
  sExprUnknownSymbolType,  // "Unknown symbol type: %s"
  sExprGuessUndefined,
  sExprExtraEqual,
  sExprUnableToEvaluateGuess,  // "Unable to evaluate guess: %s"
  sExprNoSolution,
  sExprUndefined,  // fac outside its domain
  sExprMaxBinaryBits,
  sExprInvalidBinary,
  sExprSymbolNotFound,
  sExprInvalidOp,  // "Invalid floating point operation"
  sExprOverflow,   // "Floating point overflow"
  sExprTooDeep,
  sExprTooComplex,
  sExprDescLog10,  // built-in function descriptions
  sExprDescLog2,
  sExprDescLn,
  sExprDescSqrt,
  sExprDescExp,
  sExprDescFac,
  sExprDescAbs,
  sExprDescCeil,
  sExprDescFloor,
  sExprDescRound,
  sExprDescFrac,
  sExprDescRand,
  sExprDescRandn,
  sExprDescBin,
  sExprDescArgMin,
  sExprDescMin,
  sExprDescRoot,
  sExprDescSolve,
  sExprErrorAt,  // tweenix-cli eval: "%s (at position %d)"

  sNotImplemented,  // "Not implemented"
  sInvalidFilterStrength,
  sFilteringOnlyEnlarging,
  sResizeBilinear,  // the resize methods, in list order
  sResizePixel,
  sResizeWiener,
  sResizeSpline,
  sResizeSinc,
  sMaintainAspectRatio,
  sResizeCaption,  // the resize dialog
  sResizeWidthLabel,
  sResizeHeightLabel,
  sResizePixelsUnit,
  sResizePercentUnit,
  sResizeMethodLabel,
  sRotateCaption,  // the rotate dialog
  sRotateDirection,
  sRotateLeft,
  sRotateRight,
  sRotateAngle,
  sRotate90,
  sRotate180,
  sRotate270,
  sRotateFree,
  sRotateBackgroundHint,
  sNoiseCaption,  // the noise reduction dialog
  sNoiseStrengthLabel,
  sNoiseStrengthHint,
  sNoiseSizeGroup,
  sNoiseSize3,
  sNoiseSize5,
  sNoiseSize7,
  sNoiseSizeHint,
  sNoiseDoubleSize,
  sNoiseOK,
  sNoisePreview,
  sNoiseCancel,
  sMapperCaption,  // the colour mapper dialog
  sMapperHistogramGroup,
  sMapperMapGroup,
  sMapperPresetsGroup,
  sMapperPresetBlackWhite,  // the presets, in list order
  sMapperPresetGamma,
  sMapperPresetBrightness,
  sMapperPresetThreshold,
  sMapperPresetEqualization,
  sMapperPresetQuantizer,
  sMapperPresetZeroPoint,
  sMapperPresetCurve,
  sMapperPresetExpression,
  sMapperSmooth,
  sMapperLoad,
  sMapperSave,
  sMapperAuto,
  sMapperColorRange,
  sMapperColorPlane,
  sMapperPlaneBlue,  // the planes, in list order
  sMapperPlaneGreen,
  sMapperPlaneRed,
  sMapperPlaneAll,
  sMapperPlaneLuminance,
  sMapperSqrtHistogram,
  sMapperAutoPreview,
  sMapperOK,
  sMapperApply,
  sMapperCancel,
  sMapperPreview,
  sMapperFullMode,
  sMapperCompactMode,
  sMapperWindowModeHint,
  sMapperLoadTitle,
  sMapperSaveTitle,
  sMapperFilter,  // description|pattern pairs
  sMapperBlackPoint,
  sMapperWhitePoint,
  sMapperGamma,
  sMapperGammaFormula,
  sMapperBrightness,
  sMapperContrast,
  sMapperThreshold,
  sMapperThresholdFormula,
  sMapperLevels,
  sMapperQuantizationLevels,
  sMapperZeroPoint,
  sMapperMarkerLocation,
  sMapperMapFunction,
  sMapperMapFunctionFormula,
  sMapperDefaultFunction,
  sMapperLevel,
  sMapperLevelValues,  // input level, output level
  sMapperPixelCount,
  sMapperCount,
  sMapperStatistics,

  // Formats 6000..6999
  sFormatsFirst = 6000,
  sUnsupportedFileFormat,  // "Unsupported file format"
  sReadPictureFailed,      // file name, format, the reader's message
  // Registry, BMP, PCX, JPEG
  sErrorInBitmapData = 6100,  // "Error in bitmap data"
  sPCXDescription,
  sJPEGDescription,
  sBMPDescription,
  sJPEGError,               // libjpeg message code and text
  sPictureTooLargeForFile,  // format, width, height, file bytes
  sBMPNotBitmap,
  sBMPBadField,     // field name, value
  sBMPUnsupported,  // bits per pixel, compression
  sBMPBadRLE,       // row
  sPCXBadSize,      // width, height, bytes per line
  sJPEGNoPicture,
  sJPEGEndsEarly,
  sJPEGDamaged,       // libjpeg warning code
  sJPEGTooManyScans,  // scan limit
  sPCXBadHeader,      // core text, field, value, expected
  sPCXRunPastEnd,     // core text, width, height
  sPCXDataEnds,       // core text, line, lines
  sJPEGNeedsTooMuchMemory,  // width, height, MB the decoder asked for
  // Deflate, PNG and MNG
  sDeflateDataError = 6300,  // "Error in compressed data"
  sPNGInvalidHeader,
  sPNGInvalidData,
  sPNGUnsupportedData,
  sPNGCRCError,
  sPNGAdler32Error,
  sPNGDescription,
  sMNGDescription,
  // GIF codec
  sGIFInvalidSignature = 6500,
  sGIFInvalidScreenColors,
  sGIFInvalidImageColors,
  sGIFUnknownBlockType,
  sGIFUnknownExtension,
  sGIFInvalidExtensionIntroducer,
  sGIFImageExceedsScreen,
  sGIFWidthTooSmall,
  sGIFHeightTooSmall,
  sGIFCircularTableEntry,
  sGIFBitBufferUnderrun,
  sGIFPrematureEnd,
  sGIFInvalidData,
  sGIFInvalidTrailer,
  sGIFColorNotInTable,
  sGIFUnsupportedVersion,
  sGIFInvalidBitsPerPixel,
  sGIFImageTooLarge,    // width, height
  sGIFInvalidCode,      // code
  sGIFInvalidCodeSize,  // minimum code size
  sGIFNoPicture,
  sGIFScreenTooLarge,  // width, height
  sGIFFilterDescription,
  // Plug-in libraries
  sPluginUnsupportedBitmapFormat = 6700,  // "Unsupported bitmap format"
  sPluginPlanes,                          // number of planes
  sPluginUnableToOpen,
  sPluginUnableToClose,
  sPluginLoadFailedCode,  // result code
  sPluginSaveFailedCode,  // result code
  sPluginNotLoadable,     // the dynamic loader's message
  sPluginNoFreeImage,
  sPluginNoLoadOrSave,
  sPluginNoVersion,
  sPluginWrongVersion,  // the library's version, ours
  sPluginCrashed,       // signal name
  sPluginExited,        // exit status
  sPluginHung,          // seconds
  sPluginProbeFailed,   // system error text
  sPluginFolderRelative,
  sPluginFolderMissing,
  sPluginNotFolder,
  sPluginWorldWritable,
  sPluginNotFile,
  sPluginRefused,  // library path, reason
  // tweenix-cli formats
  sFormatsHeading,  // column titles separated by "|"
  sFormatsBuiltIn,
  sFormatsPlugin,  // library file name
  sFormatsFolders,
  sFormatsFolderFound,    // folder, source, number of plug-ins
  sFormatsFolderSkipped,  // folder, source, why
  sFormatsPlugins,
  sFormatsRefused,
  sFormatsNone,
  sFormatsOpenFilter,   // filter text
  sFormatsSaveFilter,   // filter text
  sFormatsRefusedLine,  // library path, reason
  sPluginHostMissing,   // the helper program's name
  sPluginBadAnswer,
  sPluginNoAnswer,     // library path, seconds
  sPluginCallCrashed,  // library path, signal name
  sPluginCallExited,   // library path, exit status
  sPluginShortData,    // library path, width, height
  sPluginCallFailed,   // library path, why
  sPluginChanged,      // library path, reason
  // Scanning
  sScanLoadManager = 6800,  // "Unable to load Source Manager (%s)", the library's file
  sScanOpenManager,         // "Unable to open Source Manager (%s)"
  sScanOpenSource,          // "Unable to open Data Source"
  sScanEnableSource,        // "Failed to enable Data Source"
  sScanReason,              // a message, then on its own line why
  sScanNoDevice,            // reason: no scanner found
  sScanDeviceReason,        // device name, the library's words
  sScanUnreadableFrame,     // the device's frame layout this program cannot read
  sScanPageWhat,            // "Scanned page", for the picture-size limit
  sScanShortPage,           // the device ended a page before its first line
  sScanUnknownOption,       // option name, the device
  sScanBadOptionValue,      // value, option name, what it takes
  sScanOptionFixed,         // option name: not settable now
  sScanAnyNumber,           // what a number option without limits takes
  sScanRange,               // "%s to %s"
  sScanOneOf,               // "one of %s"
  sScanYesNo,               // "yes or no"
  sScanDialogCaption,       // the device dialog
  sScanDeviceLabel,
  sScanSourceLabel,
  sScanModeLabel,
  sScanResolutionLabel,
  sScanAreaGroup,
  sScanAreaLeft,
  sScanAreaTop,
  sScanAreaRight,
  sScanAreaBottom,
  sScanAdvancedGroup,
  sScanOptionColumn,
  sScanValueColumn,
  sScanButton,
  sScanCancelButton,
  sScanCloseButton,
  sScanReadingPage,  // page number
  sScanCancelled,
  sScanPagesDone,  // number of pages
  sScanUnitPixel,  // units after a number, in TScanUnit order from suPixel
  sScanUnitBit,
  sScanUnitMM,
  sScanUnitDPI,
  sScanUnitPercent,
  sScanUnitMicrosecond,
  sScanPress,          // caption of a button option
  sScanSelectCaption,  // the source selection dialog
  sScanSelectLabel,
  sScanNoneFound,
  sScanPageName,  // "noname": scanned picture windows, before their number
  sHintAcquire,
  sHintSelectSource,
  // Printing
  sPrintCaption = 6900,  // "Print"
  sPrintButtonHint,
  sPrinterSetupHint,
  sPrintAbortHint,
  sPrintSizeLabel,
  sPrintPercentLabel,
  sPrintFitButton,
  sPrintFitHint,
  sPrintCenterImage,
  sPrintHighQualityResize,
  sPrintUseColorProfile,
  sPrintNoColorManagement,  // hint of the colour profile box where nothing offers it
  sPrintPageHint,
  sPrintImageHint,
  sPrintSizeText,  // "%.1f cm x %.1f cm"
  sPreparingImage,
  sPrintingImage,
  sPrintJobPicture,      // after the application title in the job's name
  sPrinterCannotStart,   // printer name
  sPrinterFailed,        // printer name
  sPrintLargerThanPage,  // percent, width cm, height cm, page width cm, page height cm
  sPrintPdfPrinter,      // the printer name shown for a PDF file
  sPrintUnknownPage,     // page size name
  // Metafiles
  sMetafileNotValid = 6600,  // "Metafile is not valid"
  sWMFDescription,
  sEMFDescription,
  sMetafileShortRecord,
  sMetafileBadRecord,  // record number, type, offset, size
  sMetafileBadSize,    // width, height
  sMetafileNoSize,
  sMetafileTooMuchWork,
  sMetafileTooDeep,
  sMetafileTooLargeForWMF,  // width, height
  // Files in general
  sNoExtension = 6950,  // a picture file name without an extension
  sPluginWroteNothing,  // target file, plug-in library
  sPrintIncomplete,     // reason: the PDF the printer left is cut short or empty
};

// The English text or the language file's replacement.
std::string LoadStr(int id);

// Replaces a text (language files); an empty text restores the built-in one.
void SetLoadedStr(int id, const std::string& text);

// All built-in ids, for language file tooling and tests.
std::vector<int> AllTextIds();

// The program's own (English) text, whatever language is loaded; empty for an unknown id.
std::string BuiltinStr(int id);

// Drops every replacement: the program speaks English again.
void ClearLoadedStrs();

// The widest field width or precision a placeholder of Pattern asks for ("%12.3f": 12),
// saturated far above any sensible value; 0 without any.
long long WidestTextField(const std::string& Pattern);

// Translations may not ask for wider fields than this; the program's own texts never do.
inline constexpr int MaxTextFieldWidth = 100;
// No formatted text grows beyond this, whatever its arguments: the rest is cut.
inline constexpr size_t MaxFormattedText = 1 << 20;

// The pattern FmtLoadStr formats: the loaded text, or the built-in one where the loaded
// text asks for a field wider than MaxTextFieldWidth.
std::string FormatPattern(int id);

// printf-style formatting of a text with %s and %d arguments.
template <typename... Args>
std::string FmtLoadStr(int id, Args... args) {
  const std::string pattern = FormatPattern(id);
  int n = std::snprintf(nullptr, 0, pattern.c_str(), args...);
  if (n < 0) return pattern;
  const size_t length = std::min(static_cast<size_t>(n), MaxFormattedText);
  std::string out(length + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern.c_str(), args...);
  out.resize(length);
  return out;
}

}  // namespace tweenix
