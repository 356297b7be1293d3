// Whether the test binary runs under the address sanitizer, whose shadow
// memory and slower allocation some tests of large members make room for.
#pragma once

namespace zipengine {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UnderAddressSanitizer = true;
#else
inline constexpr bool UnderAddressSanitizer = false;
#endif
#else
inline constexpr bool UnderAddressSanitizer = false;
#endif

}  // namespace zipengine
