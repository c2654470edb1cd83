# Turns INPUT into a C++ source defining the bytes of the sample picture.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "#include \"assets/sample_picture.h\"\n\nnamespace clipmill {\nnamespace {\nconst std::uint8_t SampleBytes[${size}] = {\n${bytes}};\n}  // namespace\n\nstd::span<const std::uint8_t> SamplePicturePng() { return SampleBytes; }\n\n}  // namespace clipmill\n")
