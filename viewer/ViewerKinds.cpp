/*
 * Connects the viewer's kind numbers with the classes that implement them. Each line stores the
 * address of a MakeElement instance for one class, so registering builds no element; that happens
 * when a kind is asked for later. The full class headers are included because MakeElement needs
 * the complete type. A new viewer kind therefore takes both an include and a line in the table.
 */
#include "viewer/ViewerKinds.h"

#include "viewer/CursorIconHandlerImp.h"
#include "viewer/DownloadItemImp.h"
#include "viewer/DownloadModuleImp.h"
#include "viewer/EventManagerImp.h"
#include "viewer/FileDownloadQueueImp.h"
#include "viewer/FileDownloaderImp.h"
#include "viewer/FileManagerImp.h"
#include "viewer/FormPosterImp.h"
#include "viewer/GeometryUtilImp.h"
#include "viewer/GroupCacheImp.h"
#include "viewer/InetFileImp.h"
#include "viewer/InputImp.h"
#include "viewer/MainWindowModuleImp.h"
#include "viewer/MessageModuleImp.h"
#include "viewer/NetClientImp.h"
#include "viewer/PlayerImp.h"
#include "viewer/ModuleContainerImp.h"
#include "viewer/RayIntersectImp.h"
#include "viewer/RendererImp.h"
#include "viewer/ScreenImp.h"
#include "viewer/ScriptModuleImp.h"
#include "viewer/SelectionImp.h"
#include "viewer/UploadModuleImp.h"
#include "viewer/ViewerModuleImp.h"
#include "viewer/ViewerFactoryImp.h"
#include "viewer/WindowImp.h"

namespace MRV2 {

// No kind is set twice, so the order of the lines carries no meaning.
void RegisterViewerKinds(CreatorTable& table) {
  table.Set(Kind::Window, &MakeElement<WindowImp>);
  table.Set(Kind::Screen, &MakeElement<ScreenImp>);
  // ViewerFactoryImp asks for this kind first and returns 1 without an application when it cannot
  // be had.
  table.Set(Kind::ModuleContainer, &MakeElement<ModuleContainerImp>);
  table.Set(Kind::ViewerFactory, &MakeElement<ViewerFactoryImp>);
  table.Set(Kind::MainWindowModule, &MakeElement<MainWindowModuleImp>);
  table.Set(Kind::EventManager, &MakeElement<EventManagerImp>);
  table.Set(Kind::InputManager, &MakeElement<InputManagerImp>);
  table.Set(Kind::Mouse, &MakeElement<MouseImp>);
  table.Set(Kind::Keyboard, &MakeElement<KeyboardImp>);
  table.Set(Kind::EventHandler, &MakeElement<EventHandlerImp>);
  table.Set(Kind::CursorIconHandler, &MakeElement<CursorIconHandlerImp>);
  table.Set(Kind::MessageModule, &MakeElement<MessageModuleImp>);
  table.Set(Kind::ScriptModule, &MakeElement<ScriptModuleImp>);
  table.Set(Kind::Renderer, &MakeElement<RendererImp>);
  table.Set(Kind::ViewerModule, &MakeElement<ViewerModuleImp>);
  table.Set(Kind::GeometryUtil, &MakeElement<GeometryUtilImp>);
  table.Set(Kind::RayIntersect, &MakeElement<RayIntersectImp>);
  table.Set(Kind::GroupCache, &MakeElement<GroupCacheImp>);
  table.Set(Kind::Selection, &MakeElement<SelectionImp>);
  table.Set(Kind::InetFile, &MakeElement<InetFileImp>);
  table.Set(Kind::DownloadItem, &MakeElement<DownloadItemImp>);
  table.Set(Kind::FileDownloadQueue, &MakeElement<FileDownloadQueueImp>);
  // The factory reports failure when it gets no downloader, whereas it ignores a missing
  // FileDownloadQueue.
  table.Set(Kind::FileDownloader, &MakeElement<FileDownloaderImp>);
  table.Set(Kind::FileManager, &MakeElement<FileManagerImp>);
  table.Set(Kind::DownloadModule, &MakeElement<DownloadModuleImp>);
  table.Set(Kind::NetClient, &MakeElement<NetClientImp>);
  table.Set(Kind::Player, &MakeElement<PlayerImp>);
  // The script wrappers in UploadModuleImp.cpp cast elements of this kind to UploadModuleImp
  // unchecked, so another class here would break them.
  table.Set(Kind::UploadModule, &MakeElement<UploadModuleImp>);
  // UploadModuleImp::Init creates this kind and fails without it.
  table.Set(Kind::FormPoster, &MakeElement<FormPosterImp>);
}

}  // namespace MRV2
