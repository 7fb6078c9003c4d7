// The masthead and its hub live with the hub's other parts.
export { StudioHeader, type StudioHeaderProps } from '../hub/StudioHeader';
