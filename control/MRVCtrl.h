// The control's automation interface, its event interface and the
// identifiers of the control library.
#pragma once

#include <cstdint>

#include "platform/com/Com.h"

namespace MRV2 {

using Platform::BSTR;
using Platform::HRESULT;

/// The control's class (ProgID "MV2011.MRVCtrl.1").
extern const Platform::CLSID CLSID_Marevo2011;
extern const Platform::IID IID_IMRVCtrl;
/// The event dispinterface: DISPID 1 "MRVEvent"(BSTR text).
extern const Platform::IID DIID__IMRVCtrlEvents;
/// The library's (unregistered) type library and application identifiers.
extern const Platform::GUID LIBID_Marevo2011;
extern const Platform::GUID APPID_MV2011;

/// DISPIDs of IMRVCtrl.
enum MRVCtrlDispid : Platform::DISPID {
  kDispVersion = 1,
  kDispBackColor = 2,
  kDispVideoDevice = 3,
  kDispRealtimeAntialias = 4,
  kDispAntialiasPasses = 5,
  kDispReady = 6,
  kDispSrc = 7,
  kDispDoCommand = 8,
  kDispSetFocus = 9,
  kDispMrvtype = 10,
  kDispMrvId = 11,
};
inline constexpr Platform::DISPID kDispMRVEvent = 1;

/// The page's view of the control (dual: IDispatch by the same object).
/// Page thread; every member answers S_OK.
class IMRVCtrl : public Platform::IDispatch {
public:
  /// Always "1.0.1.6".
  virtual HRESULT get_version(BSTR* value) = 0;
  virtual HRESULT put_version(BSTR value) = 0;
  virtual HRESULT get_backColor(BSTR* value) = 0;
  virtual HRESULT put_backColor(BSTR value) = 0;
  virtual HRESULT get_videoDevice(int16_t* value) = 0;
  virtual HRESULT put_videoDevice(int16_t value) = 0;
  virtual HRESULT get_realtimeAntialias(int16_t* value) = 0;
  virtual HRESULT put_realtimeAntialias(int16_t value) = 0;
  virtual HRESULT get_antialiasPasses(int16_t* value) = 0;
  virtual HRESULT put_antialiasPasses(int16_t value) = 0;
  /// 1 while the engine runs, else 0.
  virtual HRESULT get_ready(int32_t* value) = 0;
  virtual HRESULT get_src(BSTR* value) = 0;
  virtual HRESULT put_src(BSTR value) = 0;
  /// Runs a page command; *result its text, null when not ready or it
  /// did not compile.
  virtual HRESULT doCommand(BSTR command, BSTR* result) = 0;
  virtual HRESULT SetFocus() = 0;
  virtual HRESULT get_mrvtype(BSTR* value) = 0;
  virtual HRESULT put_mrvtype(BSTR value) = 0;
  virtual HRESULT get_mrv_id(BSTR* value) = 0;
  virtual HRESULT put_mrv_id(BSTR value) = 0;
};

}  // namespace MRV2
