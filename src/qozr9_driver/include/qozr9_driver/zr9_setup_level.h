// How far a module's bring-up has come. Level 2 is named but never stored: the helper does not
// exist yet at 2, so operations that require 2 run from level 3 on.
#pragma once

#include <cstdint>

enum ZR9SetupLevel : std::int32_t {
  kMustResetDevice = 0,
  kSetupNone = 1,
  kHelperCreated = 2,
  kQuillRegisterMapsCreated = 3,
  kQuillControllersCreated = 4,
  kQuillStorageMapsCreated = 5,
  kBrakmoSignatureRead = 6,
  kZR9FPGADownloaded = 7,
  kZR9RegisterMapsCreated = 8,
  kZR9ControllersCreated = 9,
  kZR9StorageMapsCreated = 10,
  kZR9CapabilitiesFound = 11,
  kZR9ProductSpecificControllersCreated = 12,
  kSetupComplete = 13,
};
