// The engine window's own messages (WM_APP range): what other threads and
// components hand to the engine thread.
#pragma once

#include <cstdint>

namespace MRV2 {

inline constexpr uint32_t WM_ENGINE_APP = 0x8000;
/// To the host window: wParam 1 loop starting, 2 thread ended. Posted.
inline constexpr uint32_t WM_ENGINE_STATE = 0x8001;
/// wParam a compiled Script, lParam a String for the result or 0. Sent.
inline constexpr uint32_t WM_RUN_SCRIPT = 0x8002;
/// To the host window: wParam 0 page script, 1 open URL; lParam a String.
inline constexpr uint32_t WM_HOST_REQUEST = 0x8003;
/// wParam the loaded SceneGraph with one reference for the handler, which
/// installs it with a reference of its own and lets that one go.
inline constexpr uint32_t WM_SCENE_LOADED = 0x8004;
inline constexpr uint32_t WM_REDRAW = 0x8006;
/// wParam an InformationProbe: element 0 the level's SceneGraph, element 1
/// the DiscreteLOD, function 0 its completion callback. Released by the
/// handler.
inline constexpr uint32_t WM_LOD_LEVEL_LOADED = 0x8007;
/// wParam a DownloadItem with one reference for the handler, which clears
/// its requester (content made without it). Sent.
inline constexpr uint32_t WM_EXTERNAL_RESOURCE_LOADED = 0x8008;
/// wParam a DownloadItem with one reference for the handler, which clears
/// its requester. Sent.
inline constexpr uint32_t WM_RESOURCE_LOADED = 0x8009;
/// wParam the Node whose content goes. Sent.
inline constexpr uint32_t WM_UNLOAD_EXTERNAL_RESOURCE = 0x800A;
inline constexpr uint32_t WM_VIDEO_SETTINGS_CHANGED = 0x800B;
inline constexpr uint32_t WM_BACKCOLOR_CHANGED = 0x800C;
inline constexpr uint32_t WM_DOWNLOAD_STARTED = 0x8064;
/// Posted when the queue is empty again.
inline constexpr uint32_t WM_DOWNLOAD_QUEUE_EMPTY = 0x8065;
/// lParam an InformationProbe (text 0 the URL, float 0 the fraction), one
/// reference for the handler. Posted.
inline constexpr uint32_t WM_DOWNLOAD_PROGRESS = 0x8066;
/// wParam 0 completed, -1 failed, 1 cancelled; lParam the DownloadItem with
/// one reference for the handler. Sent when completed, else posted.
inline constexpr uint32_t WM_DOWNLOAD_FINISHED = 0x8067;

}  // namespace MRV2
