// user32: the message boxes, which the world records and "shows" by calling its hook.
#include "standin/internal.h"

using hostwin::TheWorld;
using hostwin::World;

namespace {

int ShowBox(hostwin::ShownBox box, UINT style) {
  World& world = TheWorld();
  LONG error;
  // A box that cannot be shown (no desktop to show it on, no memory) answers 0.
  if (hostwin::Internals::ShouldFail(world, "MessageBox", &error)) return 0;
  box.style = style;
  box.open_keys = world.OpenKeyCount();
  world.boxes.push_back(box);
  world.sequence.push_back("MessageBox");
  if (world.on_message_box) world.on_message_box(box);
  const auto answer = world.box_answers.find(world.boxes.size());
  return answer == world.box_answers.end() ? IDOK : answer->second;
}

}  // namespace

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  hostwin::ShownBox box;
  box.text = text ? text : "";
  box.caption = caption ? caption : "";
  return ShowBox(box, type);
}

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  hostwin::ShownBox box;
  box.wide = true;
  box.wide_text = text ? text : u"";
  box.wide_caption = caption ? caption : u"";
  return ShowBox(box, type);
}

HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR) {
  World& world = TheWorld();
  world.sequence.push_back("FindWindowA");
  LONG error;
  if (hostwin::Internals::ShouldFail(world, "FindWindowA", &error) || !world.window_classes.count(class_name))
    return nullptr;
  static HWND__ window;
  return &window;
}

HWINSTA WINAPI GetProcessWindowStation() {
  LONG error;
  if (hostwin::Internals::ShouldFail(TheWorld(), "GetProcessWindowStation", &error)) return nullptr;
  static HWINSTA__ station;
  return &station;
}

BOOL WINAPI GetUserObjectInformationA(HANDLE object, int what, PVOID buffer, DWORD size, LPDWORD needed) {
  World& world = TheWorld();
  LONG error;
  if (hostwin::Internals::ShouldFail(world, "GetUserObjectInformationA", &error) || !object || what != UOI_FLAGS)
    return FALSE;
  *needed = sizeof(USEROBJECTFLAGS);
  if (size < sizeof(USEROBJECTFLAGS)) return FALSE;
  auto* flags = static_cast<USEROBJECTFLAGS*>(buffer);
  *flags = USEROBJECTFLAGS{FALSE, FALSE, world.window_station_visible ? WSF_VISIBLE : 0u};
  return TRUE;
}
