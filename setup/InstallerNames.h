// The names the installer installs under: product, version, vendor, files,
// archive entries, registry keys and the texts it shows. Kept in one place.
#pragma once

#include <array>
#include <string_view>

namespace MRV2::Setup {

inline constexpr const char* kProductName = "Marevo2011";
inline constexpr const char* kVersion = "1.0.1.6";
/// The vendor's company name (the plug-in's Vendor value).
inline constexpr const char* kVendorName = "Marevo";
/// The plug-in identifier: '@', the vendor's internet domain, '/' and the
/// product name.
inline constexpr const char* kPluginId = "@marevo.example/Marevo2011";
/// The plug-in's key below HKEY_CURRENT_USER: the identifier under the
/// browser's plug-in key.
inline constexpr std::string_view kPluginKeyParent = "Software\\MozillaPlugins\\";
inline constexpr auto kPluginKeyText = [] {
  std::array<char, kPluginKeyParent.size() + std::string_view(kPluginId).size() + 1> text{};
  size_t at = 0;
  for (char c : kPluginKeyParent) text[at++] = c;
  for (char c : std::string_view(kPluginId)) text[at++] = c;
  return text;
}();
inline constexpr const char* kPluginKey = kPluginKeyText.data();
inline constexpr const char* kMimeType = "application/x-mv2011";
inline constexpr const char* kMimeDescription = "Marevo Content File";
inline constexpr const char* kSuffix = "mrv";

inline constexpr const char* kPluginFile = "npmv2011.so";
inline constexpr const char* kControlFile = "MV2011.so";
/// The keys below HKEY_CURRENT_USER Software\Classes that the control
/// library's registration writes, each with everything below it: its
/// ProgIDs, class, application, type library and interfaces.
inline constexpr const char* kControlClassKeys[] = {
    "MV2011.MRVCtrl.1",
    "MV2011.MRVCtrl",
    "CLSID\\{717CF577-C452-4346-A7AF-F7B5231CC605}",
    "AppID\\{3431B104-B869-46DC-9531-CC52B360A511}",
    "AppID\\MV2011.so",
    "TypeLib\\{3431B104-B869-46DC-9531-CC52B360A511}",
    "Interface\\{EB0F74FE-8475-4ACB-B1B8-4DD1FDDFAD6E}",
    "Interface\\{0FF5CD4F-D320-4246-87D7-2B592D6ACC0D}",
};
inline constexpr const char* kPluginEntry = "XPCOM\\npmv2011.so";
inline constexpr const char* kControlEntry = "ActiveX\\MV2011.so";

/// The archive resource and the temporary file it is written to.
inline constexpr const char* kArchiveResourceName = "IDR_ARCHIVE";
inline constexpr const char* kArchiveResourceType = "ARCHIVE";
inline constexpr int kArchiveMinimumSize = 16;
inline constexpr const char* kArchiveTempFile = "pluginwin32.dat";
/// The hidden file in the user application folder whose lock an install
/// holds while it runs.
inline constexpr const char* kInstallLockFile = ".mv2011setup.lock";

inline constexpr const char* kTitle = "Marevo2011 Installer";
inline constexpr const char* kStartText = "Installing Marevo2011....";
inline constexpr const char* kPhaseTexts[3] = {"Installing Marevo2011 - Opening Archive.",
                                               "Installing Marevo2011 - XPCOM Plugin",
                                               "Installing Marevo2011 - ActiveX Plugin."};
inline constexpr const char* kFailureTexts[3] = {"Installation Stopped - Unable to open Archive.",
                                                 "Please close Mozilla Firefox to update the Marevo2011.",
                                                 "Please close Internet Explorer to update the Marevo2011."};

}  // namespace MRV2::Setup
