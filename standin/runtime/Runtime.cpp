// Placeholder for the stand-in runtime module.
namespace standin {}
