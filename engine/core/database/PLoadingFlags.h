// Engine-wide switches that change how scene files are loaded. Both are off
// at start; any thread may read them while loading threads run.
#pragma once

namespace Zaviz {

// While on, loaders go on past names they cannot find (a modifier network
// keeps such an entry empty) instead of refusing the element.
bool isLenientLoading();
void setLenientLoading(bool lenient);

// While set, PDatabase::loadObject makes nothing and answers 9, so that a
// load in progress ends at its next object (engine stop).
bool isLoadingAborted();
void setLoadingAborted(bool aborted);

} // namespace Zaviz
