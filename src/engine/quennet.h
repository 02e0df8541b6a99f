// The tool's records and its two steps, for whoever builds on them: the
// leaf folders a walk collects, and the width folding of each one's name.
#ifndef QUENNET_ENGINE_QUENNET_H_
#define QUENNET_ENGINE_QUENNET_H_

#include "fold.h"
#include "leaf.h"
#include "walk.h"

#endif  // QUENNET_ENGINE_QUENNET_H_
