// The ten images the game draws, named once. The tanks, the shell and the health pack load their
// sprites by these names and the threat palette its six colours; the build reads this table for
// the files it copies beside the programs, and the image checks of the tools and tests walk it.
#pragma once

enum class ImageFile : int {
  GoodTank,
  EnemyTank,
  Bullet,
  Health,
  Red,
  Orange,
  Yellow,
  Green,
  Blue,
  Indigo,
};
constexpr int kImageFileCount = 10;
// The threat palette's six colours follow each other from Red to Indigo.
constexpr int kFirstPaletteImage = static_cast<int>(ImageFile::Red);

// Bare file names in the order of ImageFile, read from the working directory. The build takes
// every quoted "*.png" name below as one image file, so keep one name to a line (the formatter is
// told to leave the table alone).
// clang-format off
inline constexpr const char* kImageFileNames[kImageFileCount] = {
    "GoodSmallTank.png",
    "SmallTank.png",
    "Bullet.png",
    "Health.png",
    "Red.png",
    "Orange.png",
    "Yellow.png",
    "Green.png",
    "Blue.png",
    "Indigo.png",
};
// clang-format on

constexpr const char* ImageFileName(ImageFile image) {
  return kImageFileNames[static_cast<int>(image)];
}
