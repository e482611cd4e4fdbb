// Tree topology operations and tree enumeration.
#pragma once
