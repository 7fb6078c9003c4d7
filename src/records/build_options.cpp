#include "records/build_options.h"

namespace records {

const json::RecordDesc& BuildOptions::schema() {
  using B = BuildOptions;
  static const auto d = json::record<B>("BuildOptions", {
                                                            json::required("source", &B::source),
                                                            json::required("target", &B::target),
                                                            json::optional("manufacturer", &B::manufacturer),
                                                            json::optional("overwrite", &B::overwrite),
                                                            json::optional("browser_naming", &B::browser_naming),
                                                            json::optional("themed_naming", &B::themed_naming),
                                                            json::optional("theme", &B::theme),
                                                            json::optional("artwork_prompts", &B::artwork_prompts),
                                                            json::optional("pack_type", &B::pack_type),
                                                            json::optional("custom_image_path", &B::custom_image_path),
                                                            json::optional("artwork_choice", &B::artwork_choice),
                                                        });
  return d;
}

}  // namespace records
