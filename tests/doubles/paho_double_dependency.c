/* A library that a client library double needs, as the real client library needs OpenSSL's. */
#if defined(_WIN32)
#define DEPENDENCY_API __declspec(dllexport)
#else
#define DEPENDENCY_API __attribute__((visibility("default")))
#endif

DEPENDENCY_API int PahoDoubleDependency(void) { return 0; }
