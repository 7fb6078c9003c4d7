/*
 * Tidies a copied kit in place by handing its folder to the expansion builder, normalising before
 * pruning.
 */
#include "ops/kit_copy_tidy.h"

#include "expansion_builder/tidy.h"

namespace ops {

void normalize_copy(const std::filesystem::path& copy) { expansion_builder::normalize_kit_programs(copy); }

void tidy_installed_copy(const std::filesystem::path& copy) {
  expansion_builder::normalize_kit_programs(copy);
  expansion_builder::prune_expansion_folder(copy);
}

}  // namespace ops
