// The pages of the demo data root that a player picks on, made in a database
// by the engine's own classes on top of a HUD element's "Root": the carousel
// "UI/HCarousel/HCarousel-<letter>.ZAVZ" (item and ghost pictures), the photo
// detail "UI/HPhotoDetail/HPhotoDetail-<letter>.ZAVZ" (the photo, the
// selector, "Back" and the photo's frame, placed as the source folder's
// "PhotoDetail.txt" says) and the profiler "UI/HProfiler/HProfiler-<letter>.ZAVZ"
// (four wheels of three pictures). The pictures are plain render nodes: the
// pages bind their textures, the demo draws none of them.
#pragma once

#include <string>

#include "engine/core/math/Vector3.h"

namespace Zaviz {
class PDatabase;
}

namespace KdDemoComponentScenes {

// The layout file of the source folder, and the photo the demo shows.
constexpr char kLayoutFile[] = "PhotoDetail.txt";
constexpr char kPhotoName[] = "Demo_Photo";

// The photo detail's points in virtual units (x, 0, z).
struct PhotoLayout {
    Vector3 centre = Vector3::constructSplat(0.0f);
    Vector3 right = Vector3::constructXYZ(1.0f, 0.0f, 0.0f);
    Vector3 up = Vector3::constructXYZ(0.0f, 0.0f, 1.0f);
    Vector3 photo = Vector3::constructSplat(0.0f);
    Vector3 click = Vector3::constructSplat(0.0f);
};

// "<name> <x> <z>" lines, "#" comments and blank lines; the five names
// "PhotoScale", "PhotoScaleRight", "PhotoScaleUp", "Photo" and "Click" are
// each needed once. False with the reason for anything else.
bool ReadPhotoLayout(const std::string& text, PhotoLayout& out, std::string& error);

// The scene of the group ("HCarousel", "HPhotoDetail" or "HProfiler") added
// to the database's scene root "UIRoot"; false with the reason.
bool Fill(Zaviz::PDatabase* database, const std::string& group, const PhotoLayout& layout,
          std::string& error);

} // namespace KdDemoComponentScenes
