// Pictures compared pixel by pixel, shared by genv-compare and genv-grade.
#ifndef GENV_TOOLS_PICTURE_HPP
#define GENV_TOOLS_PICTURE_HPP

#include "bmp_file.hpp"

namespace genv_tools {

using genv_bmp::picture;

struct comparison {
    long long differing = 0;  // pixels that differ; outside either picture counts as differing
    picture diff;             // differing pixels red over a dimmed copy of `expected`
};

// Compares over the box that holds both pictures.
comparison compare(const picture& expected, const picture& actual);

}  // namespace genv_tools

#endif
