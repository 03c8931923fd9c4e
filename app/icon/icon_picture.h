// The program's small icon, drawn by hand: three overlapping toon-shaded discs with black
// outlines, 32 x 32 in 16 greys. The Windows file icon, the 32-pixel desktop icon and the X
// window's own icon are this picture (app/icon/make_icon.cpp writes the files).
#pragma once

constexpr int kIconSize = 32;
constexpr int kIconPaletteSize = 16;

// The picture, top row first. '.' is transparent, '#' the black outline, and a hex digit
// d the grey 17 * d of the palette (the discs use the toon bands 6, 8, a, c and e).
constexpr const char* kIconPicture[kIconSize] = {
    "................................",
    "................................",
    "................................",
    "...................#####........",
    "......#########..#########......",
    ".....###eccaa#####eeccaaa##.....",
    "....##eeeccaaa8##eeeccaaa8##....",
    "...##eeecccaaa88##ecccaaa88##...",
    "...##eeccccaaa88##cccaaa888##...",
    "..##ccccccaaaa886##caaaa8886#...",
    "..##cccccaaaa8886##aaaa88866#...",
    "..##cccaaaaa88866##aaa888666#...",
    "..##aaaaaaa888866##aa8888666#...",
    "..##aaaaaa8888#####88888666##...",
    "..##aaaa8888#########866666##...",
    "...##88888###eecccaa###666##....",
    "...##88888##eeeccaaa8##66##.....",
    "....##666##eeecccaaa88####......",
    ".....###6#ceecccaaaa886#........",
    "......####ccccccaaa8886##.......",
    "........##ccccaaaaa8886##.......",
    "........##aaaaaaaa88866##.......",
    "........##aaaaaa8888666##.......",
    "........##aaaaa88886666##.......",
    ".........#8888888866666#........",
    ".........##88888866666##........",
    "..........##886666666##.........",
    "..........###6666666###.........",
    "............#########...........",
    "..............#####.............",
    "................................",
    "................................",
};

// What a character of the picture stands for: its palette index ('#' is 0, a hex digit its
// value), kIconTransparent for '.', kIconUndefined for any other.
constexpr int kIconTransparent = -1;
constexpr int kIconUndefined = -2;
constexpr int iconPaletteIndex(char c) {
    return c == '.'               ? kIconTransparent
           : c == '#'             ? 0
           : c >= '1' && c <= '9' ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : kIconUndefined;
}
constexpr int iconGrey(int paletteIndex) { return 17 * paletteIndex; }
