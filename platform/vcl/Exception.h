// The class library's exception hierarchy: a base class with a class name and a message. Any other
// C++ exception is "not of the class library".
#pragma once
#include <exception>
#include <string>

#include "platform/vcl/AnsiString.h"

class Exception : public std::exception {
 public:
  explicit Exception(const AnsiString& message) : message_(message) {}
  const AnsiString& Message() const { return message_; }
  virtual AnsiString ClassName() const { return "Exception"; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  AnsiString message_;
};

#define VCL_EXCEPTION_CLASS(Name, Base)                          \
  class Name : public Base {                                     \
   public:                                                       \
    using Base::Base;                                            \
    AnsiString ClassName() const override { return #Name; }      \
  };

VCL_EXCEPTION_CLASS(EConvertError, Exception)
VCL_EXCEPTION_CLASS(ERangeError, Exception)
VCL_EXCEPTION_CLASS(EOutOfMemory, Exception)
VCL_EXCEPTION_CLASS(EAccessViolation, Exception)
VCL_EXCEPTION_CLASS(EInOutError, Exception)
VCL_EXCEPTION_CLASS(EStringListError, Exception)
VCL_EXCEPTION_CLASS(EOSError, Exception)
