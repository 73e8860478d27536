#pragma once
#include <exception>
#include <functional>
#include <string>

#include "util/Strings.h"

// Roots of the component framework: the object and persistent bases, the
// framework's exception classes and the method-pointer form of events.
// Everything above (components, controls, forms, graphics) derives from here.

class TObject {
public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

// Events: a bound method with the sender first, empty when unassigned.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// --- Exceptions ---
// Only the drawing layer raises these inside the system; nothing thrown ever
// crosses to the host.
class Exception : public std::exception {
public:
  explicit Exception(String Message) : FMessage(std::move(Message)), FUtf8(Utf16ToUtf8(FMessage)) {}
  const String& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

private:
  String FMessage;
  std::string FUtf8;
};

class EConvertError : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };

class TPersistent : public TObject {
public:
  // Copies Source into this object; falls back to Source's AssignTo, and raises
  // EConvertError when neither side knows the other.
  virtual void Assign(TPersistent* Source);

protected:
  virtual void AssignTo(TPersistent* Dest);
};
