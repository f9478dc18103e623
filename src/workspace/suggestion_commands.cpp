#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

#include "foundation/texts.h"
#include "matching/point_matcher.h"
#include "widgets/message_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/program_setup.h"

// Matching commands: suggested point pairs shown as ghost markers until accepted or
// discarded, and snap to match for dropped markers.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

// How far around the mesh's prediction a new pair's partner is looked for.
constexpr int NewPairRadius = 24;

// How far a new suggestion may lie from a rejected one, in both pictures, to count as it.
constexpr int RejectedReach = 3;

size_t Fingerprint(const TLinearBitmap& b) {
  if (!b.Present || !b.Map) return 0;
  size_t h = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(b.Map.get()), static_cast<size_t>(b.Size)));
  if (b.Palette)
    h ^= std::hash<std::string_view>{}(
             std::string_view(reinterpret_cast<const char*>(b.Palette->data()), sizeof(TPalette))) +
         0x9e3779b9 + (h << 6) + (h >> 2);
  return h ^ (static_cast<size_t>(b.Width) << 20) ^ static_cast<size_t>(b.Height) ^
         (static_cast<size_t>(b.PixelFormat) << 40);
}

bool SamePair(const TSuggestedPair& a, const TSuggestedPair& b) {
  return std::abs(a.X1 - b.X1) <= RejectedReach && std::abs(a.Y1 - b.Y1) <= RejectedReach &&
         std::abs(a.X2 - b.X2) <= RejectedReach && std::abs(a.Y2 - b.Y2) <= RejectedReach;
}
}  // namespace

void TMainForm::SuggestPointsClick() {
  TMDIChild* one = WindowByNumber(1);
  TMDIChild* two = WindowByNumber(2);
  if (!one || !two || !one->Bitmap.Present || !two->Bitmap.Present) return;
  // A full project would only hear that the pictures match nothing.
  if (Project.PointCount >= MaxPoints) {
    MessageDlg(QString::fromStdString(FmtLoadStr(sPointLimitExceeded, MaxPoints)), mtWarning, mbOK);
    return;
  }
  // The work reads copies, so that nothing the window does can change them under it.
  const TLinearBitmap image1(one->Bitmap), image2(two->Bitmap);
  const TAnimDef project = Project;
  std::atomic<int> percent{0};
  std::atomic<bool> cancel{false}, done{false};
  TSuggestResult result;
  size_t pictures = 0;
  std::string failure;
  std::thread worker([&] {
    // What the library throws (out of memory, say) is shown, not left to end the program.
    try {
      result = SuggestPoints(image1, image2, project, {}, [&](int p) {
        percent = p;
        return !cancel.load();
      });
      pictures = Fingerprint(image1) * 31 + Fingerprint(image2);
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "?";
    }
    done = true;
  });
  QProgressDialog progress(Text(sSuggestProgress), Text(sBtnCancel), 0, 100, this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  progress.setValue(0);
  while (!done) {
    QApplication::processEvents(QEventLoop::AllEvents, 30);
    if (progress.wasCanceled()) cancel = true;
    progress.setValue(std::min(99, percent.load()));
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  progress.reset();
  if (!failure.empty()) {
    MessageDlg(FormatErrorText(QString::fromStdString(failure)), mtError, mbOK);
    return;
  }
  if (result.Cancelled || cancel) {
    ShowStatus(Text(sSuggestCancelled));
    return;
  }
  // What the user rejected stays rejected as long as the pictures are the same.
  if (pictures != rejected_for_) {
    rejected_.clear();
    rejected_for_ = pictures;
  }
  const int found = static_cast<int>(result.Pairs.size());
  std::erase_if(result.Pairs, [this](const TSuggestedPair& p) {
    return std::any_of(rejected_.begin(), rejected_.end(),
                       [&p](const TSuggestedPair& r) { return SamePair(p, r); });
  });
  Suggestions = std::move(result.Pairs);
  UpdateSuggestionActions();
  RepaintAll(0);
  if (Suggestions.empty()) {
    if (found > 0)
      MessageDlg(QString::fromStdString(FmtLoadStr(sSuggestAllRejected, found)), mtInformation,
                 mbOK);
    else
      MessageDlg(Text(sSuggestNothingToMatch), mtInformation, mbOK);
    return;
  }
  ShowStatus(
      QString::fromStdString(FmtLoadStr(sSuggestShown, static_cast<int>(Suggestions.size()))));
}

void TMainForm::AcceptSuggestion(int index) {
  if (index < 0 || index >= static_cast<int>(Suggestions.size())) return;
  RecordPointUndo(sSuggestUndoName);
  const TSuggestedPair p = Suggestions[static_cast<size_t>(index)];
  const int i = Project.AddPoint(p.X1, p.Y1);
  if (i == 0) {
    PointHistory.RemoveLast();
    UpdateUndoRedo();
    MessageDlg(QString::fromStdString(FmtLoadStr(sPointLimitExceeded, MaxPoints)), mtWarning, mbOK);
    return;
  }
  Project.SetPoint(i, 2, p.X2, p.Y2);
  Suggestions.erase(Suggestions.begin() + index);
  SelectedPoint = i;
  UpdateSuggestionActions();
  RepaintAll(0);
  UpdateProjectModified();
}

void TMainForm::AcceptAllSuggestionsClick() {
  if (Suggestions.empty()) return;
  RecordPointUndo(sSuggestUndoName);
  size_t taken = 0;
  for (const TSuggestedPair& p : Suggestions) {
    const int i = Project.AddPoint(p.X1, p.Y1);
    if (i == 0) break;  // suggestions never pass the limit, unless points came since
    Project.SetPoint(i, 2, p.X2, p.Y2);
    ++taken;
  }
  if (taken == 0) {
    PointHistory.RemoveLast();
    UpdateUndoRedo();
  }
  // Those that did not fit stay shown, so that the user sees what was not taken and why.
  Suggestions.erase(Suggestions.begin(), Suggestions.begin() + static_cast<ptrdiff_t>(taken));
  UpdateSuggestionActions();
  RepaintAll(0);
  UpdateProjectModified();
  if (!Suggestions.empty())
    MessageDlg(QString::fromStdString(FmtLoadStr(sPointLimitExceeded, MaxPoints)), mtWarning, mbOK);
}

void TMainForm::RejectSuggestion(int index) {
  if (index < 0 || index >= static_cast<int>(Suggestions.size())) return;
  // Only the suggestion goes: no pair was made, so there is nothing to undo.
  rejected_.push_back(Suggestions[static_cast<size_t>(index)]);
  Suggestions.erase(Suggestions.begin() + index);
  UpdateSuggestionActions();
  RepaintAll(0);
  ShowStatus(
      QString::fromStdString(FmtLoadStr(sSuggestRejected, static_cast<int>(Suggestions.size()))));
}

bool TMainForm::RejectSuggestionUnderMouse() {
  if (Suggestions.empty()) return false;
  for (TMDIChild* child : ImageWindows()) {
    const int index = child->SuggestionUnderMouse();
    if (index >= 0) {
      RejectSuggestion(index);
      return true;
    }
  }
  return false;
}

void TMainForm::ShowSuggestionHint(int index) {
  if (index >= 0 && index < static_cast<int>(Suggestions.size())) {
    const double score = Suggestions[static_cast<size_t>(index)].Score;
    suggestion_hint_ = QString::fromStdString(
        FmtLoadStr(sSuggestGhostHint, static_cast<int>(std::lround(score * 100))));
    SetStatusPanel(0, suggestion_hint_);
  } else if (!suggestion_hint_.isEmpty()) {
    // Whatever came since (a snap's verdict, a menu hint) stays.
    if (StatusPanelText(0) == suggestion_hint_) SetStatusPanel(0, QString());
    suggestion_hint_.clear();
  }
}

void TMainForm::DiscardSuggestionsClick() {
  if (Suggestions.empty()) return;
  Suggestions.clear();
  UpdateSuggestionActions();
  RepaintAll(0);
}

void TMainForm::SnapClick() {
  QAction* a = Action("SnapAction");
  SnapOn = a && a->isChecked();
  if (Setup) Setup->WriteBool("SnapToMatch", SnapOn);
}

void TMainForm::UpdateSuggestionActions() {
  // Indices have changed: a ghost's hint would speak of another one, or of none.
  ShowSuggestionHint(-1);
  for (const char* name : {"AcceptSuggestionsItem", "DiscardSuggestionsItem"})
    if (QAction* a = Action(name)) a->setEnabled(!Suggestions.empty());
}

int TMainForm::FindSuggestion(int image, int x, int y, int tolerance) const {
  // The nearest: ghosts of a zoomed-out picture may lie within one another's reach.
  int found = -1;
  long best = 0;
  for (size_t k = 0; k < Suggestions.size(); ++k) {
    const TSuggestedPair& p = Suggestions[k];
    const int dx = (image == 1 ? p.X1 : p.X2) - x, dy = (image == 1 ? p.Y1 : p.Y2) - y;
    if (std::abs(dx) > tolerance || std::abs(dy) > tolerance) continue;
    const long d = static_cast<long>(dx) * dx + static_cast<long>(dy) * dy;
    if (found < 0 || d < best) {
      found = static_cast<int>(k);
      best = d;
    }
  }
  return found;
}

void TMainForm::SnapDroppedMarker(TMDIChild* child, int index, bool added) {
  if (!SnapOn || !child || index < 1 || index > Project.PointCount) return;
  TMDIChild* other = OtherWindow(child);
  if (!other || !other->Bitmap.Present || !child->Bitmap.Present) return;
  const int here = child->ImageNumber, there = other->ImageNumber;
  if ((here != 1 && here != 2) || (there != 1 && there != 2) || here == there) return;
  int hx, hy, tx, ty;
  Project.GetPoint(index, here, hx, hy);
  Project.GetPoint(index, there, tx, ty);
  TSnapResult snap;
  if (added) {
    // A new pair: its partner goes to the spot of the other picture that matches where
    // the user clicked, looked for where the other pairs' mesh takes that point.
    int px, py;
    TLocalMap local;
    MapThroughPairs(Project, here, hx, hy, child->Bitmap.Width, child->Bitmap.Height,
                    other->Bitmap.Width, other->Bitmap.Height, index, px, py, &local);
    snap = SnapToMatch(child->Bitmap, hx, hy, other->Bitmap, px, py, NewPairRadius, &local);
    if (snap.Found) Project.SetPoint(index, there, snap.X, snap.Y);
  } else {
    // A moved marker goes to the spot near the drop that matches its partner's
    // neighbourhood, seen as the mesh turns and scales it there.
    int px, py;
    TLocalMap local;
    MapThroughPairs(Project, there, tx, ty, other->Bitmap.Width, other->Bitmap.Height,
                    child->Bitmap.Width, child->Bitmap.Height, index, px, py, &local);
    snap = SnapToMatch(other->Bitmap, tx, ty, child->Bitmap, hx, hy, 12, &local);
    if (snap.Found) Project.SetPoint(index, here, snap.X, snap.Y);
  }
  const int score = static_cast<int>(std::lround(std::max(0.0, snap.Score) * 100));
  ShowStatus(QString::fromStdString(FmtLoadStr(snap.Found ? sSnapMoved : sSnapWeak, score)));
  if (snap.Found) RepaintAll(0);
}

}  // namespace tweenix
