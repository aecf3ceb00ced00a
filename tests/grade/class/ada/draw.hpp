/*
 * Declares the box drawer and brings graphics.hpp to both source files.
 */
#include <graphics.hpp>
void orange_box(int x, int y);
