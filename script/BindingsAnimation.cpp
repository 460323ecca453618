// Registration orders 435-449: Animation methods.
#include "core/TextFunctions.h"
#include "scene/Animation.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// The setter is a template argument, so each table row gets a plain function pointer without a
// wrapper written by hand. When the cast gives null nothing is set, but the redraw is still
// requested.
template <int (Animation::*Set)(int)>
int SetValue(Element* element, Arguments* arguments) {
  if (auto* animation = KindCastAs<Animation>(element)) (animation->*Set)(arguments->GetArgument(0)->GetInteger(0));
  RequestSceneRedraw();
  return 0;
}

// When the cast gives null, result is not written and keeps what it held before the call.
template <int (Animation::*Get)()>
int GetValue(Element* element, Arguments*, Variant* result) {
  if (auto* animation = KindCastAs<Animation>(element)) result->SetInteger((animation->*Get)());
  return 0;
}

int IsPlaying(Element* element, Arguments*, Variant* result) {
  if (auto* animation = KindCastAs<Animation>(element)) result->SetInteger(animation->IsPlaying() ? 1 : 0);
  return 0;
}

// R has to be named by each row because Play and Stop return bool while Reset returns int; the
// answer itself is dropped.
template <class R, R (Animation::*Call)()>
int Command(Element* element, Arguments*) {
  if (auto* animation = KindCastAs<Animation>(element)) (animation->*Call)();
  RequestSceneRedraw();
  return 0;
}

/// A value of any type as an integer: a text that does not start with a
/// number (after blanks and a sign) gives defaultValue.
int IntegerOr(Variant* value, int defaultValue) {
  // Only texts need a look ahead; a value of another type goes straight to ReadInteger.
  if (value && value->GetType() == 's') {
    const char* text = value->GetString(nullptr);
    if (!text) return defaultValue;
    while (*text == ' ' || *text == '\t') ++text;
    // At most one sign is skipped: "-12" is accepted, while "--12" stops at the second sign and
    // gives defaultValue.
    if (*text == '+' || *text == '-') ++text;
    int digit = 0;
    // The digit only proves that a number starts here. ReadInteger then reads the value again from
    // its beginning, blanks and sign included.
    if (!DigitValue(*text, &digit)) return defaultValue;
  }
  return ReadInteger(value, defaultValue);
}

// An omitted argument arrives as an empty value rather than null, so testing the pointer alone
// would take it as given.
bool IsGiven(Variant* value) { return value && !value->IsEmpty(); }

/// Loop start, loop stop, frame, loop count and frame rate, each only when
/// given; the frame held before the call comes back unless a frame is
/// given, since a new loop range resets the animation to its start.
int PlayAnimation(Element* element, Arguments* arguments) {
  auto* animation = KindCastAs<Animation>(element);
  if (animation) {
    const int frame = animation->GetFrame();
    Variant* start = arguments->GetArgument(0);
    Variant* stop = arguments->GetArgument(1);
    Variant* shown = arguments->GetArgument(2);
    Variant* loops = arguments->GetArgument(3);
    Variant* rate = arguments->GetArgument(4);
    if (IsGiven(start)) animation->SetLoopStartFrame(IntegerOr(start, 0));
    if (IsGiven(stop)) animation->SetLoopStopFrame(IntegerOr(stop, 0));
    // Has to follow both loop setters, which would otherwise undo it. With frame 12 held and no
    // third argument, 12 is written back; a third argument that is a text without a number also
    // falls back to 12.
    animation->SetFrame(IsGiven(shown) ? IntegerOr(shown, frame) : frame);
    if (IsGiven(loops)) animation->SetLoopCount(IntegerOr(loops, 0));
    if (IsGiven(rate)) animation->SetFrameRate(IntegerOr(rate, 0));
    // Comes last, so that playing starts with the range, frame, count and rate already in place.
    animation->Play();
  }
  RequestSceneRedraw();
  return 0;
}

}  // namespace

void RegisterAnimationMethods(ScriptEngine* engine) {
  using A = Animation;
  constexpr int K = Kind::Animation;
  // The rows stand in registration order, from 435 for SetLoopStartFrame to 449 for PlayAnimation,
  // so a row put in between shifts the numbers after it.
  RegisterRows(engine, {
                           MethodRow("SetLoopStartFrame", "n", K, &SetValue<&A::SetLoopStartFrame>),
                           ResultRow("GetLoopStartFrame", "", K, &GetValue<&A::GetLoopStartFrame>),
                           MethodRow("SetLoopStopFrame", "n", K, &SetValue<&A::SetLoopStopFrame>),
                           ResultRow("GetLoopStopFrame", "", K, &GetValue<&A::GetLoopStopFrame>),
                           MethodRow("SetFrameRate", "n", K, &SetValue<&A::SetFrameRate>),
                           ResultRow("GetFrameRate", "", K, &GetValue<&A::GetFrameRate>),
                           MethodRow("SetLoopCount", "n", K, &SetValue<&A::SetLoopCount>),
                           ResultRow("GetLoopCount", "", K, &GetValue<&A::GetLoopCount>),
                           MethodRow("SetFrame", "n", K, &SetValue<&A::SetFrame>),
                           ResultRow("GetFrame", "", K, &GetValue<&A::GetFrame>),
                           ResultRow("IsPlaying", "", K, &IsPlaying),
                           MethodRow("Play", "", K, &Command<bool, &A::Play>),
                           MethodRow("Stop", "", K, &Command<bool, &A::Stop>),
                           MethodRow("Reset", "", K, &Command<int, &A::Reset>),
                           MethodRow("PlayAnimation", "?????", K, &PlayAnimation),
                       });
}

}  // namespace MRV2
