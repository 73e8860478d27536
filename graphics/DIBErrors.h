#pragma once
#include <exception>
#include <string>

#include "util/Strings.h"

// The errors of the drawing layer. In the Windows build they are the
// framework's own classes, so that a caller catching EInvalidGraphic or
// EOutOfResources catches what the bitmap code raises; the portable build has
// twins of the same shape (a UTF-16 message) that need no framework.

#if defined(_WIN32)
#include "platform/framework/Classes.h"
using EDIBError = Exception;
using EDIBInvalid = EInvalidGraphic;
using EDIBOutOfResources = EOutOfResources;
using EDIBStreamError = EStreamError;
#else
class EDIBError : public std::exception {
public:
  explicit EDIBError(String Message) : FMessage(std::move(Message)), FUtf8(Utf16ToUtf8(FMessage)) {}
  const String& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

private:
  String FMessage;
  std::string FUtf8;
};
class EDIBInvalid : public EDIBError { using EDIBError::EDIBError; };
class EDIBOutOfResources : public EDIBError { using EDIBError::EDIBError; };
class EDIBStreamError : public EDIBError { using EDIBError::EDIBError; };
#endif

// Texts of the errors, used as they stand.
inline constexpr char16_t SDIBIsInvalid[] = u"DIB is invalid";  // unreadable stream or file
inline constexpr char16_t SInvalidDIB[] = u"Invalid DIB";       // an operation the bitmap's format cannot do
inline String SCannotBeMade(const String& What) { return What + u" cannot be made"; }
