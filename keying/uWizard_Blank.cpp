/*
 * Registers the blank wizard's name, description and Execute in one class info record.
 */
#include "keying/uWizard_Blank.h"

const TProjectWizardClassInfo TWizard_Blank::ClassInfo = {&TWizard_Blank::ClassName, &TWizard_Blank::GetName,
                                                          &TWizard_Blank::GetDescription, &TWizard_Blank::Execute};
