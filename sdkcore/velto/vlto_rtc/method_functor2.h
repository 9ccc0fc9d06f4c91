#ifndef VELTO_VLTO_RTC_METHOD_FUNCTOR2_H_
#define VELTO_VLTO_RTC_METHOD_FUNCTOR2_H_

namespace vlto_rtc {

// Binds an object, one of its member functions and two arguments.
template <class ObjectT, class R, class A1, class A2>
class MethodFunctor2 {
 public:
  using Method = R (ObjectT::*)(A1, A2);

  // `object` is not owned and must outlive the functor's calls.
  MethodFunctor2(ObjectT* object, Method method, A1 a1, A2 a2)
      : object_(object), method_(method), a1_(a1), a2_(a2) {}

  R operator()() const { return (object_->*method_)(a1_, a2_); }

 private:
  ObjectT* const object_;
  const Method method_;
  A1 a1_;
  A2 a2_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_METHOD_FUNCTOR2_H_
