/*
 * Holds one expected prompt as a single constant, which the compiler joins from adjacent string
 * literals without putting anything between them.
 */
#pragma once
// The one system message of create_plan_prompt filled with the project "A
// shop", the feature "Add a cart" and the tree "src/app.js", to the byte.
namespace rirorer::workflow::node_action {

// Spacing and spelling are part of the value, so "applications.You", "A shopYou" and the space
// before the line break after "src/app.js" must stay as they are. Line breaks come from the \n
// escapes alone, not from where the literals are split in the source. Each line after
// "Guidelines:" starts with sixteen spaces, and the text ends with a line break followed by twelve
// spaces, so an editor or formatter that trims or re-indents inside the quotes changes the result.
inline constexpr const char* kCreatePlanText =
    "You are a senior Software Engineer, specialist in NodeJs/Js applications.You work in a project whitch "
    "description is: A shopYou Need to develop a feature: \"Add a cart\".If application is full stack, you will need "
    "to check both front-end and back-end files.Make sure to provide visual changes for the feature if necessary.You "
    "probably will need to check several files in order to get a context of the application. Ask as many as you "
    "need.Here is the tree of files for the project: src/app.js \nYou will make sure to provide correct file_path "
    "when request file according to project tree.Make sure to provide all parents folders if necessary.Sample: "
    "src/app/components/MyComponent.jsGuidelines:\n"
    "                1. Check all files that you think are necessary to implement the feature.\n"
    "                2. Provide all the changes needed to implement the feature.\n"
    "                3. Add a comment in front of each change to explain the reason for the change.\n"
    "                4. Make sure the changes are correct.\n"
    "                5. It is possible that you need to check more files after the first check.\n"
    "                6. It is possible that you need to access data from params but you don't know it's shape. \n"
    "                In those cases, you can ask for the shape of the param calling the function "
    "`get_shape_of_function_param` you will need to provide the file_path and the function which you want to know "
    "the params shape.\n"
    "            ";

}  // namespace rirorer::workflow::node_action
