# All outside libraries, found once here. Each comes from a Debian 12 package that
# scripts/install-deps.sh installs.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

# Qt: Core/Gui for the player engine and pictures, Widgets for the windows,
# Svg to draw the program's own artwork, Test for the window tests.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Test)
find_package(ZLIB REQUIRED)      # CWS movies and zlib data inside tags
find_package(LibLZMA REQUIRED)   # ZWS movies
find_package(JPEG REQUIRED)      # JPEG bitmaps in movies, JPEG export
find_package(PNG REQUIRED)       # PNG data in movies, PNG export
find_package(TIFF REQUIRED)      # TIFF export
find_package(Freetype REQUIRED)  # device-font glyphs of edit text
find_package(PkgConfig REQUIRED)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)  # finding the device fonts
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)  # EXIF block of JPEG export
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)  # the animated GIF's work files
# Embedded video of movies: FFmpeg's decoders and its picture converter.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
# The animations beside GIF: WebP through libwebp's animation encoder, APNG, MP4 and
# WebM through FFmpeg's encoders and containers.
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpmux libwebpdemux)
pkg_check_modules(LIBAVFORMAT REQUIRED IMPORTED_TARGET libavformat)
