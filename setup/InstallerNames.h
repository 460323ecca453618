// The names the installer installs under: product, version, vendor, files,
// archive entries, registry keys and the texts it shows. Kept in one place.
#pragma once

namespace MRV2::Setup {

inline constexpr const char* kProductName = "Marevo2011";
inline constexpr const char* kVersion = "1.0.1.6";
/// The vendor's company name (the plug-in's Vendor value).
inline constexpr const char* kVendorName = "Marevo";
/// The plug-in identifier: '@', the vendor's internet domain, '/' and the
/// product name.
inline constexpr const char* kPluginId = "@marevo.example/Marevo2011";
inline constexpr const char* kPluginKey = "Software\\MozillaPlugins\\@marevo.example/Marevo2011";
inline constexpr const char* kMimeType = "application/x-mv2011";
inline constexpr const char* kMimeDescription = "Marevo Content File";
inline constexpr const char* kSuffix = "mrv";

inline constexpr const char* kPluginFile = "npmv2011.so";
inline constexpr const char* kControlFile = "MV2011.so";
inline constexpr const char* kPluginEntry = "XPCOM\\npmv2011.so";
inline constexpr const char* kControlEntry = "ActiveX\\MV2011.so";

/// The archive resource and the temporary file it is written to.
inline constexpr const char* kArchiveResourceName = "IDR_ARCHIVE";
inline constexpr const char* kArchiveResourceType = "ARCHIVE";
inline constexpr int kArchiveMinimumSize = 16;
inline constexpr const char* kArchiveTempFile = "pluginwin32.dat";

inline constexpr const char* kTitle = "Marevo2011 Installer";
inline constexpr const char* kStartText = "Installing Marevo2011....";
inline constexpr const char* kPhaseTexts[3] = {"Installing Marevo2011 - Opening Archive.",
                                               "Installing Marevo2011 - XPCOM Plugin",
                                               "Installing Marevo2011 - ActiveX Plugin."};
inline constexpr const char* kFailureTexts[3] = {"Installation Stopped - Unable to open Archive.",
                                                 "Please close Mozilla Firefox to update the Marevo2011.",
                                                 "Please close Internet Explorer to update the Marevo2011."};

}  // namespace MRV2::Setup
