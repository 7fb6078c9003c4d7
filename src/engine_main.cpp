// The engine without a window: the same back end, for API tests, benchmarks and
// anyone who wants the API headless.
#include "app/app.h"

int main() { return app::run_engine(); }
