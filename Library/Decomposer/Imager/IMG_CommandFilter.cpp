// The chain's common head: linking, flushing from the far end, and the
// pass-through operations a filter starts from.
#include "Library/Decomposer/Imager/IMG_CommandFilter.h"

#include <cstring>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Left undefined on purpose: a member that is not an operation taking the filter first matches no
// specialisation and fails to compile.
template <typename Member, Member member>
struct Forward;

// Takes the argument list A from the slot's own type, so Call has exactly the signature of the
// slot it fills. When a slot's parameters change in IMG_CommandFilterOps, its forwarder follows
// without an edit here.
template <typename... A, int (*IMG_CommandFilterOps::*member)(IMG_CommandFilter*, A...)>
struct Forward<int (*IMG_CommandFilterOps::*)(IMG_CommandFilter*, A...), member> {
  static int Call(IMG_CommandFilter* filter, A... args) {
    // The last filter has no next, so an operation left as pass-through there answers -1 rather
    // than quietly succeeding.
    if (filter == nullptr || filter->context == nullptr || filter->next == nullptr) return -1;
    IMG_CommandFilter* next = filter->next;
    if (next->ops.*member == nullptr) return -1;
    // The next filter is handed itself, not the caller, because its operation works on its own
    // state. If that slot is a pass-through too, the call moves one filter further, until a filter
    // handles it or the chain ends.
    return (next->ops.*member)(next, args...);
  }
};

// Lets the table below name each slot once; the member's type is deduced from its value.
template <auto member>
constexpr auto Pass() {
  return Forward<decltype(member), member>::Call;
}

// Destroys the rest of the chain before this filter, since the link to it is lost once the block
// is freed. The block goes back to the context's services, so the filter must have been allocated
// there and the context must outlive the chain.
int DestroyPassThrough(IMG_CommandFilter* filter) {
  if (filter == nullptr || filter->context == nullptr) return -1;
  const int ret = IMG_CommandFilter_DestroyNext(filter);
  IMG_Sys_Free(filter->context->services, filter);
  return ret;
}

// Does not call the next filter, because IMG_CommandFilter_FlushChain already visits each one;
// forwarding here would flush the later filters again.
int FlushNothing(IMG_CommandFilter* filter) {
  return filter != nullptr && filter->context != nullptr ? 0 : -1;
}

}  // namespace

// Clears the common head, operation table included, so the table has to be filled after this call.
// A chain is built from its far end: next must already be initialised, because its previous link
// is written here and a later Init of next would wipe it.
int IMG_CommandFilter_Init(IMG_CommandFilter* filter, IMG_JobContext* context, int32_t pageCount,
                           IMG_CommandFilter* next) {
  if (filter == nullptr || context == nullptr) return -1;
  std::memset(static_cast<void*>(filter), 0, sizeof *filter);
  filter->context = context;
  filter->next = next;
  filter->nextAtCreate = next;
  // A count of 0 pages gives page number 1.
  filter->pageNumber = pageCount + 1;
  if (next != nullptr) next->previous = filter;
  return 0;
}

// For a chain A, B, C the flush order is C, B, A. The first failure ends the walk, so if B fails,
// C has been flushed and A has not.
int IMG_CommandFilter_FlushChain(IMG_CommandFilter* filter) {
  if (filter == nullptr) return -1;
  // The far end first: what a filter replays must find the filters after
  // it already empty, or the replay would overtake their held commands.
  if (filter->next != nullptr && IMG_CommandFilter_FlushChain(filter->next) != 0) return -1;
  // An empty Flush slot counts as a failure; a filter that holds nothing still needs FlushNothing.
  if (filter->ops.Flush == nullptr || filter->ops.Flush(filter) != 0) return -1;
  return 0;
}

// Answers 0 whatever happens, even when the next filter's Destroy fails, so teardown of the nearer
// filters carries on. The next pointer is not cleared and must not be followed afterwards.
int IMG_CommandFilter_DestroyNext(IMG_CommandFilter* filter) {
  if (filter != nullptr && filter->next != nullptr && filter->next->ops.Destroy != nullptr)
    filter->next->ops.Destroy(filter->next);
  return 0;
}

// Call it after IMG_CommandFilter_Init, then overwrite the slots the filter handles itself; in the
// other order its own operations would be lost. Destroy and Flush get local versions because they
// act on this filter, while the remaining slots set here hand the call on.
void IMG_CommandFilter_FillPassThrough(IMG_CommandFilterOps* ops) {
  ops->Destroy = DestroyPassThrough;
  ops->Flush = FlushNothing;
  // A slot missing from this list stays null after Init, and a forward that reaches it answers -1,
  // so a new operation needs its line here as well.
  ops->ShowPage = Pass<&IMG_CommandFilterOps::ShowPage>();
  ops->EndPage = Pass<&IMG_CommandFilterOps::EndPage>();
  ops->SetColorParameter = Pass<&IMG_CommandFilterOps::SetColorParameter>();
  ops->DrawLine = Pass<&IMG_CommandFilterOps::DrawLine>();
  ops->DrawScanline = Pass<&IMG_CommandFilterOps::DrawScanline>();
  ops->DrawRectangle = Pass<&IMG_CommandFilterOps::DrawRectangle>();
  ops->DrawRectangleSet = Pass<&IMG_CommandFilterOps::DrawRectangleSet>();
  ops->DrawEllipse = Pass<&IMG_CommandFilterOps::DrawEllipse>();
  ops->DrawCircle = Pass<&IMG_CommandFilterOps::DrawCircle>();
  ops->DrawBezier = Pass<&IMG_CommandFilterOps::DrawBezier>();
  ops->DrawRoundRectangle = Pass<&IMG_CommandFilterOps::DrawRoundRectangle>();
  ops->DrawImageMask = Pass<&IMG_CommandFilterOps::DrawImageMask>();
  ops->DrawImage = Pass<&IMG_CommandFilterOps::DrawImage>();
  ops->DrawFont = Pass<&IMG_CommandFilterOps::DrawFont>();
  ops->SetLogFont = Pass<&IMG_CommandFilterOps::SetLogFont>();
  ops->DrawCodeFont = Pass<&IMG_CommandFilterOps::DrawCodeFont>();
  ops->DrawDataFont = Pass<&IMG_CommandFilterOps::DrawDataFont>();
  ops->StartFontRegister = Pass<&IMG_CommandFilterOps::StartFontRegister>();
  ops->EndFontRegister = Pass<&IMG_CommandFilterOps::EndFontRegister>();
  ops->GetFontRegister = Pass<&IMG_CommandFilterOps::GetFontRegister>();
  ops->InitPath = Pass<&IMG_CommandFilterOps::InitPath>();
  ops->MovePoint = Pass<&IMG_CommandFilterOps::MovePoint>();
  ops->AddRectanglePath = Pass<&IMG_CommandFilterOps::AddRectanglePath>();
  ops->AddLinePath = Pass<&IMG_CommandFilterOps::AddLinePath>();
  ops->AddEllipsePath = Pass<&IMG_CommandFilterOps::AddEllipsePath>();
  ops->AddCirclePath = Pass<&IMG_CommandFilterOps::AddCirclePath>();
  ops->AddBezierPath = Pass<&IMG_CommandFilterOps::AddBezierPath>();
  ops->AddRoundRectanglePath = Pass<&IMG_CommandFilterOps::AddRoundRectanglePath>();
  ops->ClosePath = Pass<&IMG_CommandFilterOps::ClosePath>();
  ops->DrawPath = Pass<&IMG_CommandFilterOps::DrawPath>();
  ops->InitClip = Pass<&IMG_CommandFilterOps::InitClip>();
  ops->SetRectangleClip = Pass<&IMG_CommandFilterOps::SetRectangleClip>();
  ops->SetClipRegion = Pass<&IMG_CommandFilterOps::SetClipRegion>();
  ops->ClipPath = Pass<&IMG_CommandFilterOps::ClipPath>();
  ops->OffsetClip = Pass<&IMG_CommandFilterOps::OffsetClip>();
  ops->SaveClip = Pass<&IMG_CommandFilterOps::SaveClip>();
  ops->RestoreClip = Pass<&IMG_CommandFilterOps::RestoreClip>();
  ops->StartClip = Pass<&IMG_CommandFilterOps::StartClip>();
  ops->EndClip = Pass<&IMG_CommandFilterOps::EndClip>();
  ops->SetSolidColor = Pass<&IMG_CommandFilterOps::SetSolidColor>();
  ops->SetHatchPattern = Pass<&IMG_CommandFilterOps::SetHatchPattern>();
  ops->SetMaskPattern = Pass<&IMG_CommandFilterOps::SetMaskPattern>();
  ops->SetRasterPattern = Pass<&IMG_CommandFilterOps::SetRasterPattern>();
  ops->SetDrawMode = Pass<&IMG_CommandFilterOps::SetDrawMode>();
  ops->SetRopMode = Pass<&IMG_CommandFilterOps::SetRopMode>();
  ops->SetFillMode = Pass<&IMG_CommandFilterOps::SetFillMode>();
  ops->SetLineWidth = Pass<&IMG_CommandFilterOps::SetLineWidth>();
  ops->SetLineCap = Pass<&IMG_CommandFilterOps::SetLineCap>();
  ops->SetLineJoin = Pass<&IMG_CommandFilterOps::SetLineJoin>();
  ops->SetMiterLimit = Pass<&IMG_CommandFilterOps::SetMiterLimit>();
  ops->SetLineType = Pass<&IMG_CommandFilterOps::SetLineType>();
  ops->SetGraphicMode = Pass<&IMG_CommandFilterOps::SetGraphicMode>();
  ops->AdjustStroke = Pass<&IMG_CommandFilterOps::AdjustStroke>();
  ops->SetMatrix = Pass<&IMG_CommandFilterOps::SetMatrix>();
  ops->StartFixedTag = Pass<&IMG_CommandFilterOps::StartFixedTag>();
}
