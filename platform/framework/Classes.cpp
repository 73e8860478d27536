#include "platform/framework/Classes.h"

void TPersistent::Assign(TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  throw EConvertError(u"Cannot assign a nil object");
}

void TPersistent::AssignTo(TPersistent* Dest) {
  throw EConvertError(u"Cannot assign this object to that one");
}
