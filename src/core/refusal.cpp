// The error category of quennet's own refusals.
#include "refusal.h"

#include <string>

namespace quennet {

namespace {

class RefusalCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "quennet"; }
  std::string message(int) const override { return "refused by quennet"; }
};

}  // namespace

const std::error_category& RefusalCategory() {
  static const RefusalCategoryImpl category;
  return category;
}

}  // namespace quennet
