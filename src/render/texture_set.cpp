// The six textures of the scene.
#include "render/texture_set.h"

uint32_t textureIds[6] = {};

ImageRecord* LoadBitmapImage(const char*) { return nullptr; }

bool LoadTextureSet() { return false; }
